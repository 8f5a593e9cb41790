#pragma once

// What the Connectors and Converters tabs know without widgets: the installed packages, the
// catalogue, which catalogue entries to suggest, and the agent operations of both tabs.

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "rest/future.h"
#include "sync_client/default_packages.hpp"
#include "sync_client/records.hpp"

namespace sync_client {
class SyncMgr;
}

namespace vardelo::sync_settings {

class AgentScope;

enum class PackageKind { connector, converter };

// "connector" or "converter".
QString kindWord(PackageKind kind);
// "Connector" or "Converter".
QString kindTitle(PackageKind kind);

// The part of a converter identifier after its last ":", or the whole identifier.
QString converterShortName(const QString& identifier);

// One catalogue entry the tab suggests.
struct AvailablePackage {
    sync_client::DefaultPackage package;
    // Its package is installed already (converters only: then the card offers "Update").
    bool installed = false;
    // Short names of its listed converters the agent lacks; only for an installed package.
    QStringList missingConverters;
};

// Whether a catalogue entry may be offered: its package name is a plain package name (letters,
// digits, ".", "_" and "-", beginning and ending with a letter or digit), so it cannot pass
// as an installer option, and its index address, when it has one, is https or http to this
// machine. The reason when it may not, none when it may.
std::optional<QString> refusedCatalogueEntry(const sync_client::DefaultPackage& entry);

// The entries that may be offered, in order, and what was refused.
struct OfferedCatalogue {
    std::vector<sync_client::DefaultPackage> offered;
    int refused = 0;
    // The first refused entry: its reason and its package name.
    QString firstReason;
    QString firstName;
};
// Its result depends on the entries alone; runs off the UI thread.
OfferedCatalogue offerableCatalogue(const std::vector<sync_client::DefaultPackage>& catalogue);
// How many catalogue entries were checked on the application's main thread and how many
// elsewhere, since the program started: where the checking of a large catalogue went.
struct CatalogueEntriesChecked {
    std::int64_t onMainThread = 0;
    std::int64_t elsewhere = 0;
};
CatalogueEntriesChecked catalogueEntriesChecked();
// The same for the entries looked at to find the available packages and those a search
// shows: with a large catalogue this work goes off the main thread.
CatalogueEntriesChecked availableEntriesLookedAt();
// The one warning of a load with refused entries ("N default connector catalog entries not
// offered; first: <reason>: <name>", the name escaped and cut); empty without any.
QString refusedCatalogueNotice(const OfferedCatalogue& catalogue, PackageKind kind);

// The entries to show of the available ones: those whose package name, display name or
// description holds the text (ignoring case; all for an empty text), at most `cap` of them.
// total: how many match.
std::vector<AvailablePackage> shownAvailable(const std::vector<AvailablePackage>& available,
                                             const QString& search, std::size_t cap,
                                             std::size_t* total = nullptr);

// The entries whose package name matches no installed connector's (exact text), in
// catalogue order; empty without a catalogue.
std::vector<AvailablePackage> availableConnectorPackages(
    const std::optional<std::vector<sync_client::DefaultPackage>>& catalogue,
    const std::optional<std::vector<sync_client::ConnectorRead>>& installed);

// Entries without converters while their package is not installed, and entries that list
// converters of which at least one identifier is not installed (whichever package has it).
std::vector<AvailablePackage> availableConverterPackages(
    const std::optional<std::vector<sync_client::DefaultPackage>>& catalogue,
    const std::optional<std::vector<sync_client::ConverterRead>>& installed);

class PackagesState : public QObject {
    Q_OBJECT
  public:
    using Catalogue = std::shared_ptr<const std::vector<sync_client::DefaultPackage>>;
    // The available entries a search shows: at most kShownCap, and how many match.
    struct Shown {
        QString search;
        std::vector<AvailablePackage> entries;
        std::size_t matching = 0;
    };
    static constexpr std::size_t kShownCap = 50;

    PackagesState(sync_client::SyncMgr& sync, PackageKind kind, QObject* parent = nullptr);

    PackageKind kind() const { return kind_; }
    bool isLoading() const { return loading_; }
    const std::optional<QString>& error() const { return error_; }
    const std::optional<std::vector<sync_client::ConnectorRead>>& connectors() const {
        return connectors_;
    }
    const std::optional<std::vector<sync_client::ConverterRead>>& converters() const {
        return converters_;
    }
    // None when it could not be had.
    const Catalogue& catalogue() const { return catalogue_; }
    // The catalogue entries to suggest, found off the UI thread at each load.
    const std::vector<AvailablePackage>& availablePackages() const;
    // What the last search that ended shows of them.
    const Shown& shown() const { return shown_; }
    // Looks for the text (as shownAvailable) off the UI thread; changed() when it is found,
    // unless a newer search or load came first.
    void setSearch(const QString& text);
    // Number of installed connectors or converters shown.
    int installedCount() const;

    // Reads the installed list and the catalogue at once, then finds the available entries
    // off the UI thread; overlapping loads each store their own result when they end. A
    // failed installed list sets the error; a failed catalogue is only logged and leaves no
    // catalogue. Never fails.
    rest::Future<rest::Unit> load();

    // The agent operations; they reload nothing themselves. Each fails without sending
    // anything once the active agent is no longer the one the shown list came from (a
    // reload of the new agent's list is then under way).
    rest::Future<rest::Unit> installFromPypi(const QString& packageName,
                                             const std::optional<QString>& indexUrl);
    rest::Future<rest::Unit> updateFromPypi(const QString& packageName,
                                            const std::optional<QString>& indexUrl);
    // The editable flag reaches the agent only for a connector.
    rest::Future<rest::Unit> installFromLocal(const QString& path, bool editable);
    rest::Future<rest::Unit> updateFromLocal(const QString& path);
    rest::Future<rest::Unit> uninstall(const QString& packageName);
    // The one-click action of a suggested entry: an update for an installed converter
    // package, else an install, with the entry's index address when it has one.
    rest::Future<rest::Unit> installSuggested(const AvailablePackage& entry);

    // The install, update or uninstall of that package still running at the active agent,
    // whichever dialog or card started it; none when there is none.
    std::optional<rest::Future<rest::Unit>> runningOperation(const QString& packageName) const;

    // The agent address of the list shown; empty before the first load ended.
    const QString& listAgent() const { return listAgent_; }
    // A reload of the list already shown, at the same agent: the shown list may stay meanwhile.
    bool reloadingShownList() const;

  signals:
    void changed();

  private:
    // The operation when the list is the active agent's, else the refusal.
    rest::Future<rest::Unit> onListAgent(const std::function<rest::Future<rest::Unit>()>& send);
    // The available entries of the stored lists, and what the search shows of them.
    rest::Future<rest::Unit> deriveAvailable();

    sync_client::SyncMgr& sync_;
    AgentScope* scope_;
    PackageKind kind_;
    QString listAgent_;
    int loadSeq_ = 0;
    bool loading_ = true;
    std::optional<QString> error_;
    std::optional<std::vector<sync_client::ConnectorRead>> connectors_;
    std::optional<std::vector<sync_client::ConverterRead>> converters_;
    Catalogue catalogue_;
    std::shared_ptr<const std::vector<AvailablePackage>> available_;
    QString search_;
    Shown shown_;
    // The newest derivation and search: an older one's result is dropped; a search waits for
    // the derivation under way.
    int deriveSeq_ = 0;
    int searchSeq_ = 0;
    bool deriving_ = false;
};

}  // namespace vardelo::sync_settings

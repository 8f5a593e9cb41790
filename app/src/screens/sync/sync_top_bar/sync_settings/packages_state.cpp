/*
 * Holds the data side of the package tabs: it reads the installed list and the catalogue, filters
 * the catalogue, and works out in the background which entries to suggest. A load goes from the
 * two requests to the stored lists, then to deriveAvailable, then to changed(). Sequence numbers
 * mark the newest load, derivation and search, and results that arrive late are measured against
 * them and against the active agent. The install, update and uninstall calls pass through one gate
 * that compares the agent of the shown list with the active one. The free functions do the
 * filtering without touching that state.
 */
#include "screens/sync/sync_top_bar/sync_settings/packages_state.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>
#include <atomic>
#include <set>

#include "core/background_task.h"
#include "logging/app_logger.h"
#include "logging/log_safe.h"
#include "rest/trusted_host.h"
#include "screens/sync/sync_top_bar/sync_settings/agent_scope.h"
#include "sync_client/sync_mgr.hpp"
#include "utils/error_texts.h"
#include "utils/qt_text.h"

namespace vardelo::sync_settings {

using sync_client::DefaultPackage;
using sync_client::DefaultPackagesMgr;
using sync_client::SyncMgr;

namespace {

using Catalogue = PackagesState::Catalogue;

// A catalogue that cannot be had only hides the suggestions: it is logged, never shown. The
// entries are checked off the UI thread; a load with refused ones logs one line. Passed on
// shared: a copy of a large list on the UI thread costs what the check saved.
rest::Future<Catalogue> loadCatalogue(PackageKind kind) {
    auto fetch = kind == PackageKind::connector ? DefaultPackagesMgr::getDefaultConnectors()
                                                : DefaultPackagesMgr::getDefaultConverters();
    // The list is copied once into shared ownership, so the background check has entries that live
    // until it ends, whatever becomes of the fetch.
    return fetch
        .then([](const std::vector<DefaultPackage>& list) {
            auto shared = std::make_shared<const std::vector<DefaultPackage>>(list);
            return runInBackground([shared] {
                return std::make_shared<const OfferedCatalogue>(offerableCatalogue(*shared));
            });
        })
        .then([kind](const std::shared_ptr<const OfferedCatalogue>& checked) {
            if (checked->refused > 0)
                logger().w(refusedCatalogueNotice(*checked, kind), std::nullopt, applog::StackTrace{});
            // Shares the checked entries with the record that holds them.
            return Catalogue(checked, &checked->offered);
        })
        .catchError([kind](std::exception_ptr error) {
            logger().e(QStringLiteral("Failed to load default %1s catalog: ").arg(kindWord(kind)) +
                           logSafe(DefaultPackagesMgr::failureText(error), 500),
                       std::nullopt, applog::StackTrace{});
            // An empty pointer reads as "no catalogue" further on: the functions that find
            // available entries return an empty list for it, and the load itself still succeeds.
            return Catalogue();
        });
}

}  // namespace

// For example "a", "my_pkg" and "h5-tools2" pass; "-e", "pkg-", "pkg==1.0" and "pkg[extra]" do
// not. The group is optional so that a name of one character passes. The name is tested before the
// address, so an entry with both wrong reports its name.
std::optional<QString> refusedCatalogueEntry(const DefaultPackage& entry) {
    // \A and \z: "$" would also match before a final line break ("pkg\n").
    static const QRegularExpression plainName(
        QStringLiteral("\\A[A-Za-z0-9]([A-Za-z0-9._-]*[A-Za-z0-9])?\\z"));
    if (!plainName.match(entry.packageName()).hasMatch())
        return QStringLiteral("its package name is not a plain package name");
    if (entry.indexUrl() && !rest::isTrustedAddress(*entry.indexUrl()))
        return QStringLiteral("its index address is neither https nor http to this machine");
    return std::nullopt;
}

namespace {
// Running totals that only grow. Relaxed order is enough because the counters publish no other
// data; they have to be atomic because several threads may add at once.
std::atomic<std::int64_t> checkedOnMainThread{0};
std::atomic<std::int64_t> checkedElsewhere{0};
std::atomic<std::int64_t> lookedAtOnMainThread{0};
std::atomic<std::int64_t> lookedAtElsewhere{0};

// Without an application object this is false, so such work is counted as done elsewhere.
bool onMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void countLookedAt(std::size_t entries) {
    (onMainThread() ? lookedAtOnMainThread : lookedAtElsewhere)
        .fetch_add(static_cast<std::int64_t>(entries), std::memory_order_relaxed);
}
}  // namespace

OfferedCatalogue offerableCatalogue(const std::vector<DefaultPackage>& catalogue) {
    OfferedCatalogue out;
    out.offered.reserve(catalogue.size());
    for (const auto& entry : catalogue) {
        if (auto reason = refusedCatalogueEntry(entry)) {
            // The increment comes after the comparison, so only the first refusal sees 0 and is
            // recorded. With three refused entries, refused ends at 3 while the reason and name
            // are those of the first.
            if (out.refused++ == 0) {
                out.firstReason = *reason;
                // Cut here so that an enormous name is not carried along; this is still the raw
                // text, and refusedCatalogueNotice passes it through logSafe before it reaches the
                // log.
                out.firstName = entry.packageName().left(400);
            }
            continue;
        }
        out.offered.push_back(entry);
    }
    (onMainThread() ? checkedOnMainThread : checkedElsewhere)
        .fetch_add(static_cast<std::int64_t>(catalogue.size()), std::memory_order_relaxed);
    return out;
}

CatalogueEntriesChecked catalogueEntriesChecked() {
    return {checkedOnMainThread.load(std::memory_order_relaxed), checkedElsewhere.load(std::memory_order_relaxed)};
}

CatalogueEntriesChecked availableEntriesLookedAt() {
    return {lookedAtOnMainThread.load(std::memory_order_relaxed),
            lookedAtElsewhere.load(std::memory_order_relaxed)};
}

// The count fills %1 first; the second arg call then replaces %2 to %5 in one pass, so a "%2"
// inside a package name stays as it is. Two refused connector entries give "2 default connector
// catalog entries not offered; first: ...".
QString refusedCatalogueNotice(const OfferedCatalogue& catalogue, PackageKind kind) {
    if (catalogue.refused == 0) return {};
    return QStringLiteral("%1 default %2 catalog %3 not offered; first: %4: %5")
        .arg(catalogue.refused)
        .arg(kindWord(kind), catalogue.refused == 1 ? QStringLiteral("entry") : QStringLiteral("entries"),
             catalogue.firstReason, logSafe(catalogue.firstName, 200));
}

// The loop goes on after the cap is reached, because total must count the matches left out too:
// with 120 matches and a cap of 50 it returns the first 50 and sets total to 120. Spaces around
// the search text are ignored, so a blank text matches everything.
std::vector<AvailablePackage> shownAvailable(const std::vector<AvailablePackage>& available,
                                             const QString& search, std::size_t cap,
                                             std::size_t* total) {
    std::vector<AvailablePackage> out;
    std::size_t matches = 0;
    const QString needle = search.trimmed();
    for (const auto& entry : available) {
        const auto& p = entry.package;
        if (!needle.isEmpty() && !p.packageName().contains(needle, Qt::CaseInsensitive) &&
            !p.displayName().contains(needle, Qt::CaseInsensitive) &&
            !p.description().contains(needle, Qt::CaseInsensitive))
            continue;
        ++matches;
        if (out.size() < cap) out.push_back(entry);
    }
    if (total) *total = matches;
    countLookedAt(available.size());
    return out;
}

QString kindWord(PackageKind kind) {
    return kind == PackageKind::connector ? QStringLiteral("connector")
                                          : QStringLiteral("converter");
}

QString kindTitle(PackageKind kind) {
    return kind == PackageKind::connector ? QStringLiteral("Connector")
                                          : QStringLiteral("Converter");
}

// "tools.csv:ToHdf5" gives "ToHdf5" and "a:b:c" gives "c"; an identifier that ends in ":" gives an
// empty text.
QString converterShortName(const QString& identifier) {
    const auto colon = identifier.lastIndexOf(QLatin1Char(':'));
    return colon < 0 ? identifier : identifier.mid(colon + 1);
}

namespace {

// Takes a plain pointer so that the optional of the public function and the shared catalogue of
// PackagesState both fit without a copy. A null catalogue suggests nothing, while a missing
// installed list filters nothing out.
std::vector<AvailablePackage> connectorsAvailable(
    const std::vector<DefaultPackage>* catalogue,
    const std::optional<std::vector<sync_client::ConnectorRead>>& installed) {
    std::vector<AvailablePackage> out;
    if (!catalogue) return out;
    countLookedAt(catalogue->size());
    std::set<QString> names;
    if (installed)
        for (const auto& c : *installed) names.insert(q(c.packageName()));
    for (const auto& entry : *catalogue)
        if (!names.count(entry.packageName())) out.push_back({entry, false, {}});
    return out;
}

// Say an entry lists "m:A" and "m:B". If its package is installed but the agent has only "m:A",
// the entry is kept as installed with "B" missing. If another package supplies both identifiers,
// the entry is dropped even though its own package is not installed.
std::vector<AvailablePackage> convertersAvailable(
    const std::vector<DefaultPackage>* catalogue,
    const std::optional<std::vector<sync_client::ConverterRead>>& installed) {
    std::vector<AvailablePackage> out;
    if (!catalogue) return out;
    countLookedAt(catalogue->size());
    std::set<QString> identifiers;
    std::set<QString> packages;
    if (installed) {
        for (const auto& c : *installed) {
            identifiers.insert(q(c.identifier()));
            packages.insert(q(c.packageName()));
        }
    }
    for (const auto& entry : *catalogue) {
        const QStringList listed = entry.converters().value_or(QStringList());
        QStringList missing;
        for (const auto& id : listed)
            if (!identifiers.count(id)) missing << id;
        const bool isInstalled = packages.count(entry.packageName()) > 0;
        // An entry that lists no converters can be judged only by its package name; otherwise the
        // identifiers decide, and the package name merely tells an update from an install.
        const bool keep = listed.isEmpty() ? !isInstalled : !missing.isEmpty();
        if (!keep) continue;
        AvailablePackage kept{entry, isInstalled, {}};
        if (isInstalled)
            for (const auto& id : missing) kept.missingConverters << converterShortName(id);
        out.push_back(std::move(kept));
    }
    return out;
}

}  // namespace

std::vector<AvailablePackage> availableConnectorPackages(
    const std::optional<std::vector<DefaultPackage>>& catalogue,
    const std::optional<std::vector<sync_client::ConnectorRead>>& installed) {
    return connectorsAvailable(catalogue ? &*catalogue : nullptr, installed);
}

std::vector<AvailablePackage> availableConverterPackages(
    const std::optional<std::vector<DefaultPackage>>& catalogue,
    const std::optional<std::vector<sync_client::ConverterRead>>& installed) {
    return convertersAvailable(catalogue ? &*catalogue : nullptr, installed);
}

// Starts no load itself. loading_ begins as true, so the owner has to call load() once: until a
// load ends, the state reports loading and onListAgent refuses without starting one, unless the
// agents already match.
PackagesState::PackagesState(SyncMgr& sync, PackageKind kind, QObject* parent)
    : QObject(parent), sync_(sync), scope_(new AgentScope(sync, this)), kind_(kind) {
    connect(scope_, &AgentScope::switched, this, [this] { load(); });
}

// send is called before this returns or not at all, which is why the operations below can capture
// a bare this. A refusal comes back as a failed future, so callers handle it like an error from
// the agent.
rest::Future<rest::Unit> PackagesState::onListAgent(
    const std::function<rest::Future<rest::Unit>()>& send) {
    if (listAgent_ == scope_->currentAgent()) return send();
    // A load already under way is left alone: if it was asked of the previous agent, its own check
    // notices that and starts again.
    if (!loading_) load();
    return rest::Future<rest::Unit>::failed(AgentScope::switchedFailure());
}

std::optional<rest::Future<rest::Unit>> PackagesState::runningOperation(
    const QString& packageName) const {
    const auto running = sync_.runningPackageOperation(kind_ == PackageKind::connector
                                                           ? sync_client::PackageType::connector
                                                           : sync_client::PackageType::converter,
                                                       packageName);
    if (!running) return std::nullopt;
    return running->second;
}

// The reference is good only until the next derivation stores its result, which replaces the list
// it points into; don't keep it across a load.
const std::vector<AvailablePackage>& PackagesState::availablePackages() const {
    static const std::vector<AvailablePackage> none;
    return available_ ? *available_ : none;
}

namespace {

// Both results travel together, so the cards shown are never taken from a different list than the
// one stored beside them.
struct Derived {
    std::shared_ptr<const std::vector<AvailablePackage>> available;
    std::shared_ptr<const PackagesState::Shown> shown;
};

std::shared_ptr<const PackagesState::Shown> searched(const std::vector<AvailablePackage>& available,
                                                     const QString& search) {
    auto shown = std::make_shared<PackagesState::Shown>();
    // Kept with the result so that deriveAvailable can tell whether the text has changed since the
    // worker started.
    shown->search = search;
    shown->entries = shownAvailable(available, search, PackagesState::kShownCap, &shown->matching);
    return shown;
}

}  // namespace

// Runs on the lists stored at the time of the call and ends in one step that replaces the
// available entries and what the search shows of them. It emits no changed() itself; load() does
// that afterwards.
rest::Future<rest::Unit> PackagesState::deriveAvailable() {
    const int seq = ++deriveSeq_;
    deriving_ = true;
    const bool connectors = kind_ == PackageKind::connector;
    // The worker gets copies of the installed lists and the search text and a shared hold on the
    // catalogue, so it reads no member while the object may be changing or gone.
    auto work = [catalogue = catalogue_, connectors, installedConnectors = connectors_,
                 installedConverters = converters_, search = search_] {
        auto available = std::make_shared<const std::vector<AvailablePackage>>(
            connectors ? connectorsAvailable(catalogue.get(), installedConnectors)
                       : convertersAvailable(catalogue.get(), installedConverters));
        return Derived{available, searched(*available, search)};
    };
    QPointer<PackagesState> self(this);
    rest::Promise<rest::Unit> done;
    runInBackground(std::move(work)).onFinished([self, seq, done](const rest::Future<Derived>& f) {
        if (self && seq == self->deriveSeq_) {
            self->deriving_ = false;
            if (f.hasValue()) {
                self->available_ = f.value().available;
                self->shown_ = *f.value().shown;
                // Makes a search that began on the previous entries outdated, so its late result
                // cannot overwrite the one just stored.
                ++self->searchSeq_;
                // A search typed meanwhile looks again in the new entries.
                if (self->shown_.search != self->search_) self->setSearch(self->search_);
            }
        }
        // Resolved even if the result was dropped or the worker failed, because load() resumes
        // from this future and would otherwise stay in its loading state.
        done.resolve({});
    });
    return done.future();
}

void PackagesState::setSearch(const QString& text) {
    search_ = text;
    // The text is stored first, so nothing is lost by returning here: a derivation under way
    // compares it with its own when it succeeds, and a later one starts with it.
    if (!available_ || deriving_) return;
    const int seq = ++searchSeq_;
    // Holds the entries for the worker; a derivation that ends meanwhile replaces available_ and
    // would otherwise free them during the search.
    auto available = available_;
    QPointer<PackagesState> self(this);
    runInBackground([available, text] { return searched(*available, text); })
        .onValue([self, seq](const std::shared_ptr<const Shown>& shown) {
            if (!self || seq != self->searchSeq_) return;
            self->shown_ = *shown;
            emit self->changed();
        });
}

int PackagesState::installedCount() const {
    if (kind_ == PackageKind::connector)
        return connectors_ ? static_cast<int>(connectors_->size()) : 0;
    return converters_ ? static_cast<int>(converters_->size()) : 0;
}

// listAgent_ keeps its old value while a load runs. Equal to the active agent it means a refresh;
// different, a switch; empty, the first load.
bool PackagesState::reloadingShownList() const {
    return loading_ && !error_ && !listAgent_.isEmpty() && listAgent_ == scope_->currentAgent();
}

rest::Future<rest::Unit> PackagesState::load() {
    loading_ = true;
    // Cleared before changed() goes out, so that listeners see a load under way and not the error
    // of the previous one.
    error_.reset();
    emit changed();
    rest::Promise<rest::Unit> done;
    QPointer<PackagesState> self(this);
    const QString agent = scope_->currentAgent();
    const int seq = ++loadSeq_;
    // Requested before the installed list so that both run side by side; store joins them later.
    auto catalogue = loadCatalogue(kind_);
    // An answer of an agent that is no longer active is dropped; the newest load then asks
    // again, so the tab never shows one agent's list while acting on another.
    auto current = [self, agent, seq] {
        if (!self) return false;
        if (agent == self->scope_->currentAgent()) return true;
        // If loads 4 and 5 both come back for an agent that was left, only 5 starts again, so one
        // switch does not set off a reload for every stale answer.
        if (seq == self->loadSeq_) self->load();
        return false;
    };
    // A failed installed list ends the load without waiting for the catalogue. The promise is
    // resolved even for a dropped answer, so nobody waiting on load() hangs.
    auto fail = [self, done, agent, current](std::exception_ptr error) {
        if (current()) {
            self->error_ = extractApiErrorMessage(error);
            self->listAgent_ = agent;
            self->loading_ = false;
            emit self->changed();
        }
        done.resolve({});
    };
    // apply puts the installed list into the member of its kind; it runs only once the catalogue
    // request has ended and the agent has been checked, so that both lists are stored in the same
    // step.
    auto store = [self, done, catalogue, agent, current](auto apply) {
        catalogue.onFinished([self, done, apply, agent, current](const rest::Future<Catalogue>& c) {
            if (!current()) return done.resolve({});
            apply(*self);
            self->catalogue_ = c.hasValue() ? c.value() : Catalogue();
            // Still loading until the available entries are found: the tab shows no list
            // without them.
            self->deriveAvailable().onFinished([self, done, agent, current](const auto&) {
                // Checked a second time because the agent can be switched while the worker derives
                // the entries.
                if (current()) {
                    // From here on onListAgent lets operations through for this agent; after a
                    // switch they are refused up to this point.
                    self->listAgent_ = agent;
                    self->loading_ = false;
                    emit self->changed();
                }
                done.resolve({});
            });
        });
    };
    if (kind_ == PackageKind::connector) {
        sync_.getConnectors().onFinished(
            [fail, store](const rest::Future<std::vector<sync_client::ConnectorRead>>& f) {
                if (f.hasError()) return fail(f.error());
                // Copied because store keeps the list until the catalogue arrives, after this
                // callback and its reference have ended.
                auto list = f.value();
                store([list](PackagesState& s) { s.connectors_ = list; });
            });
    } else {
        sync_.getConverters().onFinished(
            [fail, store](const rest::Future<std::vector<sync_client::ConverterRead>>& f) {
                if (f.hasError()) return fail(f.error());
                auto list = f.value();
                store([list](PackagesState& s) { s.converters_ = list; });
            });
    }
    return done.future();
}

// As in the operations that follow, the request is made inside the function given to onListAgent,
// so a refusal sends nothing.
rest::Future<rest::Unit> PackagesState::installFromPypi(const QString& packageName,
                                                        const std::optional<QString>& indexUrl) {
    return onListAgent([this, packageName, indexUrl] {
        auto& mgr = sync_;
        return kind_ == PackageKind::connector
                   ? mgr.installConnectorFromPypi(packageName, indexUrl)
                   : mgr.installConverterFromPypi(packageName, indexUrl);
    });
}

rest::Future<rest::Unit> PackagesState::updateFromPypi(const QString& packageName,
                                                       const std::optional<QString>& indexUrl) {
    return onListAgent([this, packageName, indexUrl] {
        auto& mgr = sync_;
        return kind_ == PackageKind::connector ? mgr.updateConnectorFromPypi(packageName, indexUrl)
                                               : mgr.updateConverterFromPypi(packageName, indexUrl);
    });
}

rest::Future<rest::Unit> PackagesState::installFromLocal(const QString& path, bool editable) {
    return onListAgent([this, path, editable] {
        auto& mgr = sync_;
        return kind_ == PackageKind::connector ? mgr.installConnectorFromLocalPath(path, editable)
                                               : mgr.installConverterFromLocalPath(path);
    });
}

rest::Future<rest::Unit> PackagesState::updateFromLocal(const QString& path) {
    return onListAgent([this, path] {
        auto& mgr = sync_;
        return kind_ == PackageKind::connector ? mgr.updateConnectorFromLocalPath(path)
                                               : mgr.updateConverterFromLocalPath(path);
    });
}

rest::Future<rest::Unit> PackagesState::uninstall(const QString& packageName) {
    return onListAgent([this, packageName] {
        auto& mgr = sync_;
        return kind_ == PackageKind::connector ? mgr.uninstallConnector(packageName)
                                               : mgr.uninstallConverter(packageName);
    });
}

rest::Future<rest::Unit> PackagesState::installSuggested(const AvailablePackage& entry) {
    const auto& p = entry.package;
    // A connector entry is not marked installed, since connectorsAvailable leaves installed
    // packages out. Both paths go through the public operations and so through the agent check.
    if (kind_ == PackageKind::converter && entry.installed)
        return updateFromPypi(p.packageName(), p.indexUrl());
    return installFromPypi(p.packageName(), p.indexUrl());
}

}  // namespace vardelo::sync_settings

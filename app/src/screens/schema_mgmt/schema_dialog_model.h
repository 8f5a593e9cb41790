#pragma once

// The schema dialog without widgets: the working copy and the two field texts, Submit
// (clean-up, then creation or update) and the deletion, each through the gateway's
// schema operations.

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include "kaplet_client/records/schemas.hpp"
#include "rest/future.h"
#include "screens/schema_mgmt/schema_working_copy.h"

namespace vardelo {

class ServerGateway;

namespace applog {
class AppLogger;
}

class SchemaDialogModel : public QObject {
    Q_OBJECT
  public:
    // callback: the page's reload. log: empty is the application's logger.
    SchemaDialogModel(std::optional<kaplet_client::SchemaReadV3> record,
                      std::function<void()> callback, ServerGateway& gateway,
                      applog::AppLogger* log = nullptr, QObject* parent = nullptr);

    bool isNewSchema() const { return !record_; }
    const std::optional<kaplet_client::SchemaReadV3>& record() const { return record_; }
    // "Add New Schema", or "Edit Schema: " and the record's name as it was opened.
    QString title() const;

    QString name;
    QString description;
    Schema& schema() { return schema_; }
    const Schema& schema() const { return schema_; }
    // Whether closing would lose work: the texts or the working copy differ from how the
    // dialog opened.
    bool hasChanges() const;
    // The uuid a creation sends: one per opening, so a repeated Submit cannot make a second schema.
    const QString& newUuid() const { return newUuid_; }

    // Reads the schema as the server holds it now; while the form is untouched, the form
    // starts again from it (reloaded()). A save compares with the record the form began with.
    void load();
    // The read has ended (also when it failed or was not needed).
    bool loadDone() const { return loadDone_; }
    // The record the form began with: the fresh one once loaded, else the page's.
    const std::optional<kaplet_client::SchemaReadV3>& loadedRecord() const { return loaded_; }

    // While a save runs; Submit is refused meanwhile.
    bool isSaving() const { return saving_; }
    void _onSubmitClicked();
    // The deletion itself (after the confirmation).
    void _deleteSchema();

  signals:
    void savingChanged(bool saving);
    // The dialog closes (after a successful save or deletion).
    void closeRequested();
    // A transient message and whether it reports a failure.
    void message(const QString& text, bool failure);
    // The working copy changed (clean-up): the form is built again.
    void schemaChanged();
    // Name, description and working copy were filled again from the fresh record.
    void reloaded();

  private:
    void logFailure(std::exception_ptr failure) const;
    void startFrom(const kaplet_client::SchemaReadV3& record);
    bool untouched() const;
    // The update of what the user changed, its rules laid over the schema as read now.
    rest::Future<rest::Unit> sendChanges();

    std::optional<kaplet_client::SchemaReadV3> record_;
    std::optional<kaplet_client::SchemaReadV3> loaded_;
    // The form as it began: what untouched() and a save compare with.
    QString loadedName_, loadedDescription_;
    Schema loadedSchema_;
    std::function<void()> callback_;
    ServerGateway& gateway_;
    applog::AppLogger* log_;
    Schema schema_;
    QString newUuid_;
    bool saving_ = false;
    bool loadDone_ = false;
};

}  // namespace vardelo

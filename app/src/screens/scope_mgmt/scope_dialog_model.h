#pragma once

// The scope dialog's state and rules, without widgets: the form values, the loads of an
// opening (resources, schemas, the scope, its groups and all groups, the buckets of the
// chosen resource), the member and group selections with what was loaded, and the save in
// its fixed order (scope write, the page's callback, member batches, groups one by one,
// schema removal, schema assignment). The dialog only shows it.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kaplet_client/records/schemas.hpp"
#include "kaplet_client/records/scopes.hpp"
#include "kaplet_client/records/storage.hpp"
#include "kaplet_client/records/users.hpp"
#include "rest/future.h"

namespace vardelo {

class ApiClient;
class ServerGateway;

// One choice of the schema chooser.
struct SchemaDropdownItem {
    QString name;
    QString uuid;
    bool operator==(const SchemaDropdownItem&) const = default;
};

// An entry of the chooser: "None" has no value.
struct SchemaChoice {
    QString label;
    std::optional<SchemaDropdownItem> value;
};

class ScopeDialogModel : public QObject, public std::enable_shared_from_this<ScopeDialogModel> {
    Q_OBJECT
  public:
    enum class Phase { loading, failed, ready };
    using Users = std::vector<kaplet_client::UserRead>;

    // Made as a shared object: its loads and its save keep it alive until they end, also
    // after the dialog has closed. callback: the page's reload. The session is the
    // gateway's: its signed-in user, its log and its console.
    ScopeDialogModel(ServerGateway& gateway, std::optional<kaplet_client::ScopeReadWithUsers> scope,
                     std::function<void()> callback);

    ServerGateway& gateway() const { return gateway_; }
    bool isNewScope() const { return !scope_; }
    const std::optional<kaplet_client::ScopeReadWithUsers>& scope() const { return scope_; }
    // "Add New Scope", or "Edit Scope: " and the name of the page's record.
    QString title() const;
    // Whether the signed-in user may register resources and buckets here.
    bool offersStorageAdd() const;

    // ---- form ----
    QString name;
    QString description;
    bool archived = false;
    std::optional<SchemaDropdownItem> selectedSchema;
    const std::optional<QString>& loadedSchemaUuid() const { return loadedSchemaUuid_; }

    // ---- loads ----
    void startLoads();
    Phase resourcePhase() const { return resourcePhase_; }
    const std::vector<kaplet_client::S3ResourceRead>& resources() const { return resources_; }
    Phase schemaPhase() const { return schemaPhase_; }
    const std::vector<kaplet_client::SchemaReadV3>& schemas() const { return schemas_; }
    // "None", then one entry per loaded schema in the server's order.
    std::vector<SchemaChoice> dropdownSchemas() const;
    // The first entry whose UUID is the loaded schema's; "None" when there is none.
    int initialSchemaIndex() const;
    Phase scopePhase() const { return scopePhase_; }
    // "Error: " and the failure, when the scope could not be loaded.
    const QString& scopeErrorText() const { return scopeError_; }
    const std::optional<kaplet_client::ScopeReadWithUsers>& loadedScope() const {
        return loadedScope_;
    }
    // Empty until the groups have loaded; then the groups section shows.
    const std::vector<kaplet_client::UserGroupRead>& allGroups() const { return allGroups_; }

    const std::shared_ptr<Users>& selectedUsers() const { return selectedUsers_; }
    const Users& loadedUsers() const { return loadedUsers_; }
    const std::shared_ptr<QStringList>& selectedGroupUids() const { return selectedGroups_; }
    const QStringList& loadedGroupUids() const { return loadedGroups_; }

    // ---- storage of a new scope ----
    const std::optional<kaplet_client::S3ResourceRead>& selectedResource() const {
        return selectedResource_;
    }
    const std::optional<kaplet_client::S3BucketRead>& selectedBucket() const {
        return selectedBucket_;
    }
    Phase bucketPhase() const { return bucketPhase_; }
    const std::vector<kaplet_client::S3BucketRead>& buckets() const { return buckets_; }
    // Loads that resource's buckets and clears the chosen bucket.
    void chooseResource(const kaplet_client::S3ResourceRead& resource);
    void chooseBucket(const kaplet_client::S3BucketRead& bucket);
    void _onNewResourceSubmitted();
    void _onNewBucketSubmitted();

    // ---- save ----
    // The UUID a creation sends: one per opening, so a repeated Submit cannot make a second scope.
    const QString& newUuid() const { return newUuid_; }
    // Runs the save; refused while one runs. Completes with true when the scope was written.
    rest::Future<bool> _onSubmitClicked();
    bool isSubmitting() const { return submitting_; }
    // Saves whose every step has ended (also the steps after the dialog closed).
    int finishedSaves() const { return finishedSaves_; }
    // Users to add and to remove, in the order of their lists (records compare by value).
    Users usersToAdd() const;
    Users usersToRemove() const;
    // Whether the chosen schema is another than the loaded one (only then are schema steps sent).
    bool schemaChanged() const;
    // Whether closing now would drop edits: a field, the storage, the schema, the members
    // or the groups differ from what was loaded.
    bool hasChanges() const;
    // Where a failure after the scope write shows: the main window (set by the dialog).
    std::function<void(const QString&)> laterFailure;
    // The dialog went away: results change nothing shown.
    void setClosed() { open_ = false; }
    bool isOpen() const { return open_; }

  signals:
    void changed();
    void closeRequested();
    // A failure while the dialog is shown (a snack bar over it).
    void failure(const QString& text);

  private:
    rest::Future<rest::Unit> loadResources();
    rest::Future<rest::Unit> loadBuckets();
    rest::Future<rest::Unit> getScope();
    rest::Future<rest::Unit> _loadGroups();
    rest::Future<rest::Unit> updateUsersInScopeAPI(QString scopeUuid);
    rest::Future<rest::Unit> _updateGroupsInScope(QString scopeUuid);
    rest::Future<rest::Unit> memberSteps(QString scopeUuid);
    void logError(const QString& prefix, std::exception_ptr error) const;
    void notify();

    ServerGateway& gateway_;
    ApiClient& session_;
    std::optional<kaplet_client::ScopeReadWithUsers> scope_;
    std::function<void()> callback_;
    QString newUuid_;
    std::optional<QString> loadedSchemaUuid_;
    // The scope's own fields as loaded (the server's answer once it came): what a save
    // compares the form with.
    struct ScopeFields {
        QString name;
        QString description;
        bool archived = false;
        bool operator==(const ScopeFields&) const = default;
    };
    ScopeFields loadedFields_;

    Phase resourcePhase_ = Phase::loading;
    std::vector<kaplet_client::S3ResourceRead> resources_;
    int resourceLoad_ = 0;
    Phase schemaPhase_ = Phase::loading;
    std::vector<kaplet_client::SchemaReadV3> schemas_;
    Phase scopePhase_ = Phase::loading;
    QString scopeError_;
    std::optional<kaplet_client::ScopeReadWithUsers> loadedScope_;
    std::vector<kaplet_client::UserGroupRead> allGroups_;

    std::shared_ptr<Users> selectedUsers_ = std::make_shared<Users>();
    Users loadedUsers_;
    std::shared_ptr<QStringList> selectedGroups_ = std::make_shared<QStringList>();
    QStringList loadedGroups_;

    std::optional<kaplet_client::S3ResourceRead> selectedResource_;
    std::optional<kaplet_client::S3BucketRead> selectedBucket_;
    Phase bucketPhase_ = Phase::loading;
    std::vector<kaplet_client::S3BucketRead> buckets_;
    int bucketLoad_ = 0;

    bool submitting_ = false;
    int finishedSaves_ = 0;
    bool open_ = true;
};

}  // namespace vardelo

#pragma once

// The group dialog's state and rules, without widgets: name and description, the members
// and scopes with what was loaded, and the submission and deletion sequences.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kaplet_client/records/accounts.hpp"
#include "kaplet_client/records/scopes_v3.hpp"
#include "rest/future.h"
#include "screens/admin_kit/admin_dialog_state.h"
#include "screens/user_and_groups_mgmt/user_dialog_model.h"

namespace vardelo {

class GroupDialogModel : public AdminDialogState,
                         public std::enable_shared_from_this<GroupDialogModel> {
    Q_OBJECT
  public:
    using Members = std::vector<kaplet_client::UserReadV3>;
    // Makes the identifier of a new group (a fresh version-4 UUID unless a test says otherwise).
    using UidMaker = std::function<QString()>;

    // Made as a shared object: its sequences keep it alive until they end.
    GroupDialogModel(ServerGateway& gateway, std::optional<kaplet_client::UserGroupRead> group,
                     std::function<void()> refresh, UidMaker makeUid = {});

    ServerGateway& gateway() const { return gateway_; }
    bool isNewGroup() const { return !group_; }
    bool isFederated() const { return group_ && group_->isExternal(); }
    const std::optional<kaplet_client::UserGroupRead>& group() const { return group_; }
    // "Delete Group": editing, not federated, and the signed-in user is an admin or superuser.
    bool offersDelete() const;

    QString name, description;

    void startLoads();
    bool membersLoaded() const { return membersLoaded_; }
    // Why the members could not be loaded; none while loading or once loaded.
    const std::optional<QString>& membersError() const { return membersError_; }
    // Loads the members again after a failure.
    void retryMembers();
    const std::shared_ptr<Members>& selectedMembers() const { return selectedMembers_; }
    const Members& loadedMembers() const { return loadedMembers_; }

    // The identifier requests go to: the group's, or the one made for the new group.
    std::optional<QString> groupUid() const { return uid_; }

    rest::Future<bool> _onSubmitClicked();
    rest::Future<bool> deleteGroup();
    // Whether closing now would drop edits: the texts as typed, the members or the scopes
    // differ from what was loaded.
    bool hasChanges(const QString& typedName, const QString& typedDescription) const;

  private:
    rest::Future<rest::Unit> runSequence();
    rest::Future<rest::Unit> addRemoveScopes(QString uid);

    std::optional<kaplet_client::UserGroupRead> group_;
    UidMaker makeUid_;
    std::optional<QString> uid_;
    // The texts as the server holds them as far as this dialog knows: a save sends only
    // what differs.
    QString loadedName_, loadedDescription_;
    // The new group exists on the server: a further Submit edits it.
    bool created_ = false;
    void loadMembers();

    bool membersLoaded_ = false;
    std::optional<QString> membersError_;
    std::shared_ptr<Members> selectedMembers_ = std::make_shared<Members>();
    Members loadedMembers_;
};

}  // namespace vardelo

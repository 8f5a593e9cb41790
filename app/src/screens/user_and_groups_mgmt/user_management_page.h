#pragma once

// The users list, the groups list, and the page that holds both as tabs. Each list loads
// when it is made, newest first, and opens its dialog on a click on a row.

#include <QWidget>

#include <vector>

#include "kaplet_client/records/users.hpp"
#include "screens/admin_kit/admin_list_page.h"
#include "services/page_services.h"
#include "utils/role_name.h"

class QTabWidget;

namespace vardelo {

class ServerGateway;

std::vector<admin::AdminColumn> userColumns();
std::vector<admin::AdminColumn> groupColumns();
admin::AdminListConfig<kaplet_client::UserReadV3> userListConfig(ServerGateway& gateway);
admin::AdminListConfig<kaplet_client::UserGroupRead> groupListConfig(ServerGateway& gateway);

class UserManagementPage : public QWidget {
    Q_OBJECT
  public:
    explicit UserManagementPage(const PageServices& services, QWidget* parent = nullptr);

    admin::AdminListState<kaplet_client::UserReadV3>& state() { return *state_; }
    admin::AdminListPage* listPage() const { return page_; }
    void updateUserList() { state_->reload(); }

  private:
    PageServices services_;
    admin::AdminListState<kaplet_client::UserReadV3>* state_;
    admin::AdminListPage* page_;
};

class GroupManagementPage : public QWidget {
    Q_OBJECT
  public:
    explicit GroupManagementPage(const PageServices& services, QWidget* parent = nullptr);

    admin::AdminListState<kaplet_client::UserGroupRead>& state() { return *state_; }
    admin::AdminListPage* listPage() const { return page_; }
    void updateGroupList() { state_->reload(); }

  private:
    PageServices services_;
    admin::AdminListState<kaplet_client::UserGroupRead>* state_;
    admin::AdminListPage* page_;
};

// The tabs "Users" and "Groups", the users first.
class UsersAndGroupsManagementPage : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kTabGap = 20;
    explicit UsersAndGroupsManagementPage(const PageServices& services, QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }
    UserManagementPage* usersPage() const { return users_; }
    GroupManagementPage* groupsPage() const { return groups_; }

  private:
    QTabWidget* tabs_;
    UserManagementPage* users_;
    GroupManagementPage* groups_;
};

}  // namespace vardelo

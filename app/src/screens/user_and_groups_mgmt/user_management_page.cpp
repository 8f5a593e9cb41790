/*
 * Builds the admin screen for users and groups: two searchable lists side by side in tabs. What
 * differs between the lists is given as data, the columns by one function and the fetching,
 * searching, cell texts and error texts by a config. Each page's constructor makes the list state
 * from its config, lays a list page over that state, wires the signals and starts the load last.
 * Adding and clicking a row open the same dialog, with an empty record or the clicked one, and the
 * dialog gets a callback that reloads the list.
 */
#include "screens/user_and_groups_mgmt/user_management_page.h"

#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "gateway/server_gateway.h"
#include "screens/user_and_groups_mgmt/group_dialog.h"
#include "screens/user_and_groups_mgmt/user_dialog.h"
#include "session/api_client.h"
#include "ui_common/icons.h"
#include "utils/qt_text.h"

namespace vardelo {

namespace kc = kaplet_client;

namespace {

// An absent optional gives a null QString, so a row still gets a cell for it and the later cells
// stay under their own columns.
QString q(const std::optional<std::string>& s) {
    return s ? QString::fromStdString(*s) : QString();
}
QString boolText(bool b) {
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// The layout makes page a child of self. With its margins at zero, the only gap around the page is
// the one set on self through setContentsMargins.
void fill(QWidget* self, QWidget* page) {
    auto* layout = new QVBoxLayout(self);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
}

}  // namespace

std::vector<admin::AdminColumn> userColumns() {
    // The order is tied to the cells built in userListConfig: eight columns here, eight texts
    // there. A column added or moved in one place must change in the other too.
    return {{"Username", 100, 2},     {"Firstname", 100}, {"Lastname", 100}, {"Email", 150, 1},
            {"Enabled", 40, 2, true}, {"Type", 80},       admin::dateColumn("Created"),  admin::dateColumn("Modified")};
}

std::vector<admin::AdminColumn> groupColumns() {
    // Five columns in the order of the cells in groupListConfig; "Federated" shows the group's
    // isExternal flag.
    return {{"Name", 200, 2},
            {"Description", 300},
            {"Federated", 80, 2, true},
            admin::dateColumn("Created"),
            admin::dateColumn("Modified")};
}

admin::AdminListConfig<kc::UserReadV3> userListConfig(ServerGateway& gateway) {
    admin::AdminListConfig<kc::UserReadV3> config;
    // The gateway is captured by reference and its session's log is kept as a pointer below, so
    // both must outlive every list state that holds this config.
    config.fetch = [&gateway] { return gateway.getUsersV3(); };
    config.created = [](const kc::UserReadV3& u) { return u.created(); };
    // The texts a search looks at. The role, the enabled flag and the dates are shown but not
    // searched, and a user without an e-mail simply has one field fewer.
    config.searchFields = [](const kc::UserReadV3& u) {
        QStringList fields{q(u.firstname()), q(u.lastname()), q(u.sub())};
        if (u.email()) fields.append(q(*u.email()));
        return fields;
    };
    config.cells = [](const kc::UserReadV3& u) {
        return QStringList{q(u.sub()),
                           q(u.firstname()),
                           q(u.lastname()),
                           q(u.email()),
                           boolText(u.isEnabled()),
                           roleDisplayName(u.role()),
                           admin::formatAdminDate(u.created()),
                           admin::formatAdminDate(u.modified())};
    };
    config.failurePrefix = QStringLiteral("Error while loading users. ");
    config.logPrefix = QStringLiteral("Error fetching users: ");
    config.shownLogPrefix = QStringLiteral("Error while loading users: ");
    config.log = &gateway.session().log();
    return config;
}

admin::AdminListConfig<kc::UserGroupRead> groupListConfig(ServerGateway& gateway) {
    admin::AdminListConfig<kc::UserGroupRead> config;
    config.fetch = [&gateway] { return gateway.getUserGroups(); };
    config.created = [](const kc::UserGroupRead& g) { return g.created(); };
    // Name and description only; a group without a description is searched by its name alone.
    config.searchFields = [](const kc::UserGroupRead& g) {
        QStringList fields{q(g.name())};
        if (g.description()) fields.append(q(*g.description()));
        return fields;
    };
    config.cells = [](const kc::UserGroupRead& g) {
        return QStringList{q(g.name()), q(g.description()), boolText(g.isExternal()),
                           admin::formatAdminDate(g.created()),
                           admin::formatAdminDate(g.modified())};
    };
    config.failurePrefix = QStringLiteral("Error while loading groups. ");
    config.logPrefix = QStringLiteral("Error fetching groups: ");
    config.shownLogPrefix = QStringLiteral("Error while loading groups: ");
    config.log = &gateway.session().log();
    return config;
}

UserManagementPage::UserManagementPage(const PageServices& services, QWidget* parent)
    : QWidget(parent),
      services_(services),
      state_(new admin::AdminListState<kc::UserReadV3>(userListConfig(services.gateway), this)) {
    setObjectName(QStringLiteral("userManagementPage"));
    // The list page refers to the state rather than owning it. Both get this widget as parent, so
    // Qt deletes them along with it.
    page_ = new admin::AdminListPage(
        *state_, userColumns(),
        {QStringLiteral("Refresh the list"), QStringLiteral("Add a new user")}, this);
    fill(this, page_);
    auto reload = [this] { updateUserList(); };
    connect(page_, &admin::AdminListPage::addRequested, this,
            [this, reload] { openAddUserDialog(this, reload, {}, services_); });
    // The row counts within the filtered list, so it must be looked up there: when a search leaves
    // two of ten users, row 1 is the second match, not the second of the ten.
    connect(page_, &admin::AdminListPage::rowActivated, this, [this, reload](int row) {
        openAddUserDialog(this, reload, state_->filteredAt(row), services_);
    });
    // Started last, when the list page exists and its signals are connected.
    state_->load();
}

GroupManagementPage::GroupManagementPage(const PageServices& services, QWidget* parent)
    : QWidget(parent),
      services_(services),
      state_(
          new admin::AdminListState<kc::UserGroupRead>(groupListConfig(services.gateway), this)) {
    setObjectName(QStringLiteral("groupManagementPage"));
    page_ = new admin::AdminListPage(
        *state_, groupColumns(),
        {QStringLiteral("Refresh the list"), QStringLiteral("Add a new group")}, this);
    fill(this, page_);
    // Given to the dialog on both paths. It holds a plain pointer to this page, so it must not be
    // called after the page is gone.
    auto reload = [this] { updateGroupList(); };
    connect(page_, &admin::AdminListPage::addRequested, this,
            [this, reload] { openAddGroupDialog(this, reload, {}, services_); });
    connect(page_, &admin::AdminListPage::rowActivated, this, [this, reload](int row) {
        openAddGroupDialog(this, reload, state_->filteredAt(row), services_);
    });
    state_->load();
}

UsersAndGroupsManagementPage::UsersAndGroupsManagementPage(const PageServices& services,
                                                           QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("usersAndGroupsManagementPage"));
    tabs_ = new QTabWidget(this);
    tabs_->setDocumentMode(true);
    // Each page starts its request in its constructor, so the groups are asked for along with the
    // users, even if their tab is never opened.
    users_ = new UserManagementPage(services, tabs_);
    groups_ = new GroupManagementPage(services, tabs_);
    // 20 units between the tab bar and the page.
    users_->setContentsMargins(0, kTabGap, 0, 0);
    groups_->setContentsMargins(0, kTabGap, 0, 0);
    tabs_->addTab(users_, ui::materialIcon(QStringLiteral("person_outline")),
                  QStringLiteral("Users"));
    tabs_->addTab(groups_, ui::materialIcon(QStringLiteral("people_outline")),
                  QStringLiteral("Groups"));
    tabs_->setCurrentIndex(0);
    fill(this, tabs_);
}

}  // namespace vardelo

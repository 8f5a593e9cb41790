// The program's home page shows the users and groups administration.

#include "screens/home/vardelo_pages.h"
#include "screens/user_and_groups_mgmt/user_management_page.h"

namespace {

// Registers a view factory for each of the two administration pages as a side effect of
// initializing this constant, so no explicit call is needed; a page is built when its factory is
// called.
const bool adminPagesInstalled = [] {
    vardelo::setPageViewFactory(vardelo::PageId::usersAndGroupsMgmt,
                                [](QWidget* parent) -> QWidget* { return new vardelo::UsersAndGroupsManagementPage(parent); });
    vardelo::setPageViewFactory(vardelo::PageId::GroupsMgmt,
                                [](QWidget* parent) -> QWidget* { return new vardelo::GroupManagementPage(parent); });
    return true;
}();

}  // namespace

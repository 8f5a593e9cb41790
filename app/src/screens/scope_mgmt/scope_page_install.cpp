// The program's home page shows the scope administration.

#include "screens/home/vardelo_pages.h"
#include "screens/scope_mgmt/scope_management_page.h"

namespace {

const bool scopePageInstalled = [] {
    vardelo::setPageViewFactory(vardelo::PageId::scopeMgmt,
                                [](QWidget* parent) -> QWidget* { return new vardelo::ScopeManagementPage(parent); });
    return true;
}();

}  // namespace

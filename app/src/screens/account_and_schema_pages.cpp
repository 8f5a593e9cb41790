#include "screens/account_and_schema_pages.h"

#include "screens/home/vardelo_pages.h"
#include "screens/schema_mgmt/schema_management_page.h"
#include "screens/user_me/user_account_page.h"

namespace vardelo {

void registerAccountAndSchemaPages() {
    setPageViewFactory(PageId::userMe, [](QWidget* parent) -> QWidget* { return new UserAccountPage(parent); });
    setPageViewFactory(PageId::schemaMgmt, [](QWidget* parent) -> QWidget* { return new SchemaManagementPage(parent); });
}

}  // namespace vardelo

/*
 * Puts two factories into the page table; each builds its page with the session given here,
 * captured as a raw pointer, so a non-null session must outlive later page creation.
 */
#include "screens/account_and_schema_pages.h"

#include "screens/home/vardelo_pages.h"
#include "screens/schema_mgmt/schema_management_page.h"
#include "screens/user_me/user_account_page.h"

namespace vardelo {

void registerAccountAndSchemaPages(ApiClient* session) {
    setPageViewFactory(PageId::userMe,
                       [session](QWidget* parent) -> QWidget* { return new UserAccountPage(parent, session); });
    setPageViewFactory(PageId::schemaMgmt,
                       [session](QWidget* parent) -> QWidget* { return new SchemaManagementPage(parent, session); });
}

}  // namespace vardelo

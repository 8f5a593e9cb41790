# The administration of users and groups: the list page that the administration screens
# share, the users and groups pages, their dialogs and the member and scope pickers.
target_sources(vardelo_app PRIVATE
  src/screens/user_and_groups_mgmt/admin_list_page.cpp src/screens/user_and_groups_mgmt/admin_list_page.h
)

vardelo_app_gtest(vardelo_admin_list_tests
  SOURCES
    tests/admin_list_page_tests.cpp)

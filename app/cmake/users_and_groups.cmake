# The administration of users and groups: the list page that the administration screens
# share, the users and groups pages, their dialogs and the member and scope pickers.
target_sources(vardelo_app PRIVATE
  src/screens/admin_kit/admin_list_page.cpp src/screens/admin_kit/admin_list_page.h
  src/screens/admin_kit/admin_record_page.h
  src/screens/admin_kit/named_multi_selection.cpp src/screens/admin_kit/named_multi_selection.h
  src/screens/user_and_groups_mgmt/scope_multi_selection.cpp src/screens/user_and_groups_mgmt/scope_multi_selection.h
  src/screens/admin_kit/member_search_frame.cpp src/screens/admin_kit/member_search_frame.h
  src/screens/admin_kit/user_rows.cpp src/screens/admin_kit/user_rows.h
  src/screens/admin_kit/member_search.cpp src/screens/admin_kit/member_search.h
  src/screens/admin_kit/member_search_bar.h
  src/screens/user_and_groups_mgmt/user_selection_search_bar.cpp src/screens/user_and_groups_mgmt/user_selection_search_bar.h
  src/screens/admin_kit/group_multi_selection.cpp src/screens/admin_kit/group_multi_selection.h
  src/screens/scope_mgmt/user_selection_search_bar.cpp src/screens/scope_mgmt/user_selection_search_bar.h
  src/screens/admin_kit/membership_changes.h
  src/screens/admin_kit/dialog_parts.cpp src/screens/admin_kit/dialog_parts.h
  src/screens/admin_kit/admin_dialog_state.cpp src/screens/admin_kit/admin_dialog_state.h
  src/screens/user_and_groups_mgmt/user_dialog_model.cpp src/screens/user_and_groups_mgmt/user_dialog_model.h
  src/screens/user_and_groups_mgmt/group_dialog_model.cpp src/screens/user_and_groups_mgmt/group_dialog_model.h
  src/screens/user_and_groups_mgmt/user_dialog.cpp src/screens/user_and_groups_mgmt/user_dialog.h
  src/screens/user_and_groups_mgmt/group_dialog.cpp src/screens/user_and_groups_mgmt/group_dialog.h
  src/screens/user_and_groups_mgmt/user_management_page.cpp src/screens/user_and_groups_mgmt/user_management_page.h
)

vardelo_app_gtest(vardelo_admin_list_tests
  SOURCES
    tests/admin_list_page_tests.cpp
    tests/admin_pickers_tests.cpp)

# Against the loopback Kaplet server: the lists, the dialogs' sequences and their controls.
if(TARGET kaplet_fake_server)
  vardelo_app_gtest(vardelo_admin_users_groups_tests LOOPBACK
    SOURCES
      tests/admin_users_groups_tests.cpp)
  # Escape, long server texts, failures and late answers, through mouse and keyboard.
  vardelo_app_gtest(vardelo_admin_dialog_reach_tests LOOPBACK
    SOURCES tests/admin_dialog_reach_tests.cpp)
endif()

# The screens in a real window under a virtual X server; the pictures go to the build
# folder's screenshots.
if(TARGET kaplet_fake_server)
  vardelo_app_screenshots(vardelo_admin_screenshots LOOPBACK
    SOURCES tests/admin_screenshot_tests.cpp SCREEN 1600x1000)
endif()

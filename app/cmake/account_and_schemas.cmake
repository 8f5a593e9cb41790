# The own account page with its personal API tokens, and the schema administration.
target_sources(vardelo_app PRIVATE
  src/screens/user_me/account_model.cpp src/screens/user_me/account_model.h
  src/screens/user_me/api_token_model.cpp src/screens/user_me/api_token_model.h
  src/screens/user_me/api_token_list_widget.cpp src/screens/user_me/api_token_list_widget.h
  src/screens/user_me/user_account_page.cpp src/screens/user_me/user_account_page.h
  src/screens/schema_mgmt/schema_working_copy.cpp src/screens/schema_mgmt/schema_working_copy.h
  src/screens/schema_mgmt/schema_dialog_model.cpp src/screens/schema_mgmt/schema_dialog_model.h
  src/screens/schema_mgmt/schema_dialog.cpp src/screens/schema_mgmt/schema_dialog.h
  src/screens/schema_mgmt/schema_management_page.cpp src/screens/schema_mgmt/schema_management_page.h
)

if(TARGET kaplet_fake_server)
  vardelo_app_gtest(vardelo_account_page_tests LOOPBACK
    SOURCES
      tests/account_page_tests.cpp
      tests/account_tokens_tests.cpp)
endif()

if(TARGET kaplet_fake_server)
  vardelo_app_gtest(vardelo_schema_admin_tests LOOPBACK
    SOURCES
      tests/schema_dialog_tests.cpp
      tests/schema_page_tests.cpp)
endif()

if(TARGET kaplet_fake_server)
  vardelo_app_screenshots(vardelo_account_and_schema_screenshots LOOPBACK
    SOURCES tests/account_and_schema_screenshots.cpp SCREEN 1600x1100)
endif()

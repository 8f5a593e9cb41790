# The scope administration: the scope list page, the scope dialog and the storage resource
# and bucket dialogs it opens.
target_sources(vardelo_app PRIVATE
  src/screens/scope_mgmt/storage_dialog_models.cpp src/screens/scope_mgmt/storage_dialog_models.h
  src/screens/scope_mgmt/storage_dialogs.cpp src/screens/scope_mgmt/storage_dialogs.h
  src/screens/scope_mgmt/scope_dialog_model.cpp src/screens/scope_mgmt/scope_dialog_model.h
  src/screens/scope_mgmt/scope_dialog.cpp src/screens/scope_mgmt/scope_dialog.h
  src/screens/scope_mgmt/scope_management_page.cpp src/screens/scope_mgmt/scope_management_page.h
)

# Against the loopback Kaplet server: the list, the dialog's loads and save order, the
# storage dialogs' rules and requests.
if(TARGET kaplet_fake_server)
  vardelo_app_gtest(vardelo_scope_admin_tests LOOPBACK
    SOURCES
      tests/scope_page_tests.cpp
      tests/scope_dialog_tests.cpp
      tests/storage_dialogs_tests.cpp)
endif()


# The list and the dialogs in a real window under a virtual X server.
if(TARGET kaplet_fake_server)
  vardelo_app_screenshots(vardelo_scope_screenshots LOOPBACK
    SOURCES tests/scope_screenshot_tests.cpp SCREEN 1600x1100)
endif()

# The sync console's source views: the detail panel, the create and edit dialogs with the
# connector parameter form, the scope mappings, delete, take-ownership and error dialogs.
target_sources(vardelo_app PRIVATE
  src/screens/sync/sync_source/parameter_form.cpp src/screens/sync/sync_source/parameter_form.h
  src/screens/sync/sync_source/source_form_state.cpp src/screens/sync/sync_source/source_form_state.h
  src/screens/sync/sync_source/source_dialogs.cpp src/screens/sync/sync_source/source_dialogs.h
  src/screens/sync/sync_source/source_status_palette.cpp src/screens/sync/sync_source/source_status_palette.h
  src/screens/sync/sync_source/source_detail_state.cpp src/screens/sync/sync_source/source_detail_state.h
  src/screens/sync/sync_source/source_detail_panel.cpp src/screens/sync/sync_source/source_detail_panel.h
  src/screens/sync/sync_source/source_error_dialog.cpp src/screens/sync/sync_source/source_error_dialog.h
  src/screens/sync/sync_source/source_delete_dialog.cpp src/screens/sync/sync_source/source_delete_dialog.h
  src/screens/sync/sync_source/scope_mappings_dialog.cpp src/screens/sync/sync_source/scope_mappings_dialog.h
)

# The parameter rules and the configuration text, without an agent.
vardelo_app_gtest(vardelo_sync_source_form_tests
  SOURCES
    tests/sync_source_parameter_tests.cpp)

if(TARGET sync_agent_fake)
  # Against the loopback sync agent: the dialogs and the detail panel.
  vardelo_app_gtest(vardelo_sync_sources_tests
    SOURCES
      tests/sync_items_support.h
      tests/sync_source_dialog_tests.cpp
    LIBS sync_agent_fake vardelo_test_support)
endif()

if(TARGET sync_agent_fake)
  # The detail panel and the create dialog in a real window.
  vardelo_app_screenshots(vardelo_sync_sources_screenshots
    SOURCES tests/sync_items_support.h tests/sync_screenshot_support.h tests/sync_sources_screenshot_tests.cpp SCREEN 1600x1000
    LIBS sync_agent_fake vardelo_test_support)
endif()

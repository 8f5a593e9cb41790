# The sync settings dialog with its five tabs and their dialogs, and the launch dialog of the
# older Python sync tool.
target_sources(vardelo_app PRIVATE
  src/screens/sync/sync_top_bar/sync_settings/agent_scope.cpp src/screens/sync/sync_top_bar/sync_settings/agent_scope.h
  src/screens/sync/sync_top_bar/sync_settings/packages_state.cpp src/screens/sync/sync_top_bar/sync_settings/packages_state.h
  src/screens/sync/sync_top_bar/sync_settings/package_dialogs.cpp src/screens/sync/sync_top_bar/sync_settings/package_dialogs.h
  src/screens/sync/sync_top_bar/sync_settings/package_cards.cpp src/screens/sync/sync_top_bar/sync_settings/package_cards.h
  src/screens/sync/sync_top_bar/sync_settings/packages_tab.cpp src/screens/sync/sync_top_bar/sync_settings/packages_tab.h
  src/screens/sync/sync_top_bar/sync_settings/api_tokens_state.cpp src/screens/sync/sync_top_bar/sync_settings/api_tokens_state.h
  src/screens/sync/sync_top_bar/sync_settings/tab_parts.cpp src/screens/sync/sync_top_bar/sync_settings/tab_parts.h
  src/screens/sync/sync_top_bar/sync_settings/api_tokens_tab.cpp src/screens/sync/sync_top_bar/sync_settings/api_tokens_tab.h
  src/screens/sync/sync_top_bar/sync_settings/sync_logs_state.cpp src/screens/sync/sync_top_bar/sync_settings/sync_logs_state.h
  src/screens/sync/sync_top_bar/sync_settings/sync_logs_tab.cpp src/screens/sync/sync_top_bar/sync_settings/sync_logs_tab.h
  src/screens/sync/sync_top_bar/sync_settings/agent_rules.cpp src/screens/sync/sync_top_bar/sync_settings/agent_rules.h
  src/screens/sync/sync_top_bar/sync_settings/sync_agents_tab.cpp src/screens/sync/sync_top_bar/sync_settings/sync_agents_tab.h
  src/screens/sync/sync_top_bar/sync_settings/sync_settings_dialog.cpp src/screens/sync/sync_top_bar/sync_settings/sync_settings_dialog.h
  src/screens/sync_agent_dialog/legacy_launcher.cpp src/screens/sync_agent_dialog/legacy_launcher.h
  src/screens/sync_agent_dialog/sync_agent_dialog.cpp src/screens/sync_agent_dialog/sync_agent_dialog.h
)

vardelo_app_gtest(vardelo_legacy_launch_tests
  SOURCES
    tests/legacy_launch_tests.cpp)

if(TARGET sync_agent_fake AND TARGET kaplet_fake_server)
  # Against two loopback agents, the second also serving the package catalogues.
  vardelo_app_gtest(vardelo_sync_settings_tests LOOPBACK
    SOURCES
      tests/sync_settings_test_support.h
      tests/sync_settings_packages_tests.cpp
      tests/sync_settings_tokens_tests.cpp
      tests/sync_settings_logs_tests.cpp
      tests/sync_settings_agents_tests.cpp
      tests/sync_settings_dialog_tests.cpp
      tests/sync_settings_keyboard_tests.cpp
    LIBS sync_agent_fake vardelo_test_support)

  vardelo_app_screenshots(vardelo_sync_settings_screenshots LOOPBACK
    SOURCES tests/sync_settings_test_support.h tests/sync_settings_screenshots.cpp
    LIBS sync_agent_fake SCREEN 1600x1000)

  # The page as the program wires it, its settings and a dialog, across theme switches.
  vardelo_app_screenshots(vardelo_sync_theme_screenshots LOOPBACK
    SOURCES tests/sync_settings_test_support.h
      tests/contrast_test_support.h tests/sync_theme_screenshots.cpp
    LIBS sync_agent_fake SCREEN 1600x1000)
endif()

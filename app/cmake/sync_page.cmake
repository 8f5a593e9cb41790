# The sync agent page: the active-agent model, the page with its top bar and source list.
vardelo_app_gtest(vardelo_sync_agent_model_tests
  SOURCES
    tests/sync_active_agent_tests.cpp)

target_sources(vardelo_app PRIVATE
  src/screens/sync/shared/pass_loop.cpp src/screens/sync/shared/pass_loop.h
  src/screens/sync/sync_dashboard_state.cpp src/screens/sync/sync_dashboard_state.h
  src/screens/sync/sync_dashboard.cpp src/screens/sync/sync_dashboard.h
  src/screens/sync/sync_top_bar/sync_top_bar.cpp src/screens/sync/sync_top_bar/sync_top_bar.h
  src/screens/sync/sync_source/sync_source_list_state.cpp src/screens/sync/sync_source/sync_source_list_state.h
  src/screens/sync/sync_source/sync_source_tiles.cpp src/screens/sync/sync_source/sync_source_tiles.h
  src/screens/sync/sync_source/sync_source_list.cpp src/screens/sync/sync_source/sync_source_list.h
)

vardelo_app_gtest(vardelo_sync_page_tests
  SOURCES
    tests/sync_page_support.h
    tests/sync_page_tests.cpp
  LIBS sync_agent_fake)

vardelo_app_screenshots(vardelo_sync_page_screenshots
  SOURCES tests/sync_page_support.h tests/sync_page_screenshots.cpp
  LIBS sync_agent_fake SCREEN 1600x1000)

vardelo_app_gtest(vardelo_sync_source_list_tests
  SOURCES
    tests/sync_page_support.h
    tests/sync_source_list_tests.cpp
  LIBS sync_agent_fake)

vardelo_app_gtest(vardelo_sync_top_bar_tests
  SOURCES
    tests/sync_top_bar_tests.cpp)

# The page as the composition root wires it, driven with the mouse.
vardelo_app_gtest(vardelo_sync_page_wiring_tests
  SOURCES
    tests/sync_page_support.h
    tests/sync_page_wiring_tests.cpp
    tests/sync_page_keyboard_tests.cpp
  LIBS sync_agent_fake)

# What the sync console's polling views share.
target_sources(vardelo_app PRIVATE
  src/screens/sync/agent_reachability.cpp src/screens/sync/agent_reachability.h
  src/widgets/themed_style.cpp src/widgets/themed_style.h
  src/widgets/spinner.cpp src/widgets/spinner.h
  src/widgets/load_state_view.cpp src/widgets/load_state_view.h
)

vardelo_app_gtest(vardelo_sync_reachability_tests
  SOURCES
    tests/sync_reachability_tests.cpp)

vardelo_app_gtest(vardelo_load_state_tests
  SOURCES
    tests/load_state_view_tests.cpp)

# The sync agent page: the active-agent model, the page with its top bar and source list.
vardelo_app_gtest(vardelo_sync_agent_model_tests
  SOURCES
    tests/sync_active_agent_tests.cpp)

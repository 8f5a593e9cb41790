# The browser's models (search selection, dataset list, opened tabs), the connection notice,
# the shared controls, the program runner, and the shared UI library every screen uses.
target_link_libraries(vardelo_app PUBLIC ui_common)

target_sources(vardelo_app PRIVATE
  src/models/ds_list_notifier.cpp src/models/ds_list_notifier.h
  src/models/opened_datasets.cpp src/models/opened_datasets.h
)

vardelo_app_gtest(vardelo_browser_models_tests
  SOURCES
    tests/browser_models_tests.cpp)

# The browser page's search controls: the search bar with its attribute chips, the scope
# drop-down, the day picker, the searchable drop-downs and the attribute filter list.
target_sources(vardelo_app PRIVATE
  src/screens/browser/search/scope_dropdown.cpp src/screens/browser/search/scope_dropdown.h
  src/screens/browser/search/search_bar.cpp src/screens/browser/search/search_bar.h
  src/screens/browser/search/day_picker.cpp src/screens/browser/search/day_picker.h
  src/widgets/searchable_dropdown.cpp src/widgets/searchable_dropdown.h
  src/screens/browser/search/attributes_filter.cpp src/screens/browser/search/attributes_filter.h
)

vardelo_app_gtest(vardelo_search_controls_tests
  SOURCES
    tests/search_controls_tests.cpp
    tests/search_dropdowns_tests.cpp)

if(TARGET kaplet_fake_server)
  vardelo_app_gtest(vardelo_search_controls_server_tests LOOPBACK
    SOURCES
      tests/search_controls_server_tests.cpp
      tests/search_controls_days_server_tests.cpp)
endif()

# The left panel's controls in a real window under a virtual X server; PNGs to the build folder.
vardelo_app_screenshots(vardelo_search_controls_screenshots
  SOURCES tests/search_controls_screenshots.cpp)

# The browser page's search controls: the search bar with its attribute chips and the scope
# drop-down.
target_sources(vardelo_app PRIVATE
  src/screens/browser/search/scope_dropdown.cpp src/screens/browser/search/scope_dropdown.h
  src/screens/browser/search/search_bar.cpp src/screens/browser/search/search_bar.h
  src/screens/browser/search/day_picker.cpp src/screens/browser/search/day_picker.h
)

vardelo_app_gtest(vardelo_search_controls_tests
  SOURCES
    tests/search_controls_tests.cpp)

if(TARGET kaplet_fake_server)
  vardelo_app_gtest(vardelo_search_controls_server_tests LOOPBACK
    SOURCES
      tests/search_controls_server_tests.cpp)
endif()

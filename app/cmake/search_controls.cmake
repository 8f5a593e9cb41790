# The browser page's search controls: the search bar with its attribute chips, the scope
# drop-down, the day picker, the searchable drop-downs and the attribute filter list.
target_sources(vardelo_app PRIVATE
  src/screens/browser/search/scope_dropdown.cpp src/screens/browser/search/scope_dropdown.h
  src/screens/browser/search/search_bar.cpp src/screens/browser/search/search_bar.h
  src/screens/browser/search/day_picker.cpp src/screens/browser/search/day_picker.h
  src/screens/browser/search/searchable_dropdown.cpp src/screens/browser/search/searchable_dropdown.h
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
find_program(XVFB_RUN xvfb-run)
if(XVFB_RUN)
  add_executable(vardelo_search_controls_screenshots
    tests/test_support.cpp
    tests/search_controls_screenshots.cpp)
  target_link_libraries(vardelo_search_controls_screenshots PRIVATE vardelo_app Qt6::Test
    GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(vardelo_search_controls_screenshots PRIVATE
    VARDELO_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
  set_target_properties(vardelo_search_controls_screenshots PROPERTIES ENABLE_EXPORTS ON)
  vardelo_warnings(vardelo_search_controls_screenshots)
  add_test(NAME vardelo_search_controls_screenshots
    COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
      ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=xcb $<TARGET_FILE:vardelo_search_controls_screenshots>)
  set_tests_properties(vardelo_search_controls_screenshots PROPERTIES TIMEOUT 60)
endif()

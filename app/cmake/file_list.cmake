# The file strip of an opened dataset with its versions, the file actions (open with the
# system, save a copy, thumbnails), the dataset header and the dataset editor.
target_link_libraries(vardelo_app PUBLIC ui_common)

target_sources(vardelo_app PRIVATE
  src/platform/file_opener.cpp src/platform/file_opener.h
  src/utils/thumbnail_generation.cpp src/utils/thumbnail_generation.h
  src/screens/browser/file_actions.cpp src/screens/browser/file_actions.h
  src/screens/browser/file_strip_model.cpp src/screens/browser/file_strip_model.h
  src/screens/browser/file_selection_widget.cpp src/screens/browser/file_selection_widget.h
)

vardelo_app_gtest(vardelo_file_strip_tests
  SOURCES
    tests/file_strip_tests.cpp)

if(TARGET kaplet_fake_server)
  vardelo_app_gtest(vardelo_file_actions_tests LOOPBACK
    SOURCES
      tests/file_actions_tests.cpp)
endif()

# Screenshots of an opened dataset's file strip in a real window under xvfb-run, written
# to the build folder's screenshots.
find_program(XVFB_RUN xvfb-run)
if(XVFB_RUN)
  add_executable(vardelo_file_strip_screenshots tests/test_support.cpp tests/file_strip_screenshots.cpp)
  target_link_libraries(vardelo_file_strip_screenshots PRIVATE vardelo_app Qt6::Test
    GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(vardelo_file_strip_screenshots PRIVATE VARDELO_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
  set_target_properties(vardelo_file_strip_screenshots PROPERTIES ENABLE_EXPORTS ON)
  vardelo_warnings(vardelo_file_strip_screenshots)
  add_test(NAME vardelo_file_strip_screenshots
    COMMAND ${XVFB_RUN} -a -s "-screen 0 1600x1000x24"
      ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=xcb $<TARGET_FILE:vardelo_file_strip_screenshots>)
  set_tests_properties(vardelo_file_strip_screenshots PROPERTIES TIMEOUT 60)
endif()

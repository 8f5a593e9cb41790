# The bug report with its log archive, the logs page of the page table and the settings
# dialog.
# Through pkg-config: Debian's CMake package of libzip also names its command-line tools,
# which live in another package.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VARDELO_LIBZIP REQUIRED IMPORTED_TARGET GLOBAL libzip)

set(VARDELO_ISSUE_TRACKER_URL "https://issues.halvane.example/vardelo" CACHE STRING
  "The project's public issue tracker page, opened by the bug report")
set_property(SOURCE src/api_client/session_settings.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  "VARDELO_ISSUE_TRACKER_URL=\"${VARDELO_ISSUE_TRACKER_URL}\"")

target_sources(vardelo_app PRIVATE
  src/screens/periphery/report_archive.cpp src/screens/periphery/report_archive.h
  src/screens/periphery/report_sender.cpp src/screens/periphery/report_sender.h
  src/screens/periphery/bug_dialog.cpp src/screens/periphery/bug_dialog.h
  src/screens/periphery/logs_page_model.cpp src/screens/periphery/logs_page_model.h
  src/screens/periphery/logs_widget.cpp src/screens/periphery/logs_widget.h
  src/screens/periphery/settings_dialog_model.cpp src/screens/periphery/settings_dialog_model.h
  src/screens/periphery/settings_dialog_widget.cpp src/screens/periphery/settings_dialog_widget.h
)
target_link_libraries(vardelo_app PRIVATE PkgConfig::VARDELO_LIBZIP)

if(TARGET kaplet_fake_server)
  vardelo_app_gtest(vardelo_support_report_tests LOOPBACK
    SOURCES
      tests/support_pages_report_tests.cpp
    LIBS PkgConfig::VARDELO_LIBZIP)
endif()

if(TARGET kaplet_fake_server)
  vardelo_app_gtest(vardelo_support_logs_tests LOOPBACK
    SOURCES
      tests/support_pages_logs_tests.cpp)
endif()

vardelo_app_gtest(vardelo_support_settings_tests
  SOURCES
    tests/support_pages_settings_tests.cpp)

# The two dialogs in real windows under a virtual X server; the pictures go to the build
# folder's screenshots.
find_program(XVFB_RUN xvfb-run)
if(XVFB_RUN)
  add_executable(vardelo_support_screenshots tests/test_support.cpp tests/support_pages_screenshots.cpp)
  target_link_libraries(vardelo_support_screenshots PRIVATE vardelo_app Qt6::Test
    GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(vardelo_support_screenshots PRIVATE
    VARDELO_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
  set_target_properties(vardelo_support_screenshots PROPERTIES ENABLE_EXPORTS ON)
  vardelo_warnings(vardelo_support_screenshots)
  add_test(NAME vardelo_support_screenshots
    COMMAND ${XVFB_RUN} -a -s "-screen 0 1600x1000x24"
      ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=xcb $<TARGET_FILE:vardelo_support_screenshots>)
  set_tests_properties(vardelo_support_screenshots PROPERTIES TIMEOUT 60)
endif()

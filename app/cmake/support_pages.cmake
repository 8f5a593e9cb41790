# The bug report with its log archive, the logs page of the page table and the settings
# dialog.
# Through pkg-config: Debian's CMake package of libzip also names its command-line tools,
# which live in another package.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VARDELO_LIBZIP REQUIRED IMPORTED_TARGET GLOBAL libzip)

set(VARDELO_ISSUE_TRACKER_URL "https://issues.halvane.example/vardelo" CACHE STRING
  "The project's public issue tracker page, opened by the bug report")
set_property(SOURCE src/session/session_settings.cpp APPEND PROPERTY COMPILE_DEFINITIONS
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
vardelo_app_screenshots(vardelo_support_screenshots
  SOURCES tests/support_pages_screenshots.cpp SCREEN 1600x1000)

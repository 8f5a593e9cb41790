# The version check around the sign-in and home routes with its updates dialog, and the
# about and licence dialogs of the title bar's menu.
set(VARDELO_RELEASE_NOTES_HOST "https://docs.halvane.example" CACHE STRING
  "The maker's documentation host with the release notes page")
set_property(SOURCE src/session/session_settings.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  "VARDELO_RELEASE_NOTES_HOST=\"${VARDELO_RELEASE_NOTES_HOST}\"")

target_sources(vardelo_app PRIVATE
  src/screens/periphery/version_precedence.cpp src/screens/periphery/version_precedence.h
  src/screens/periphery/version_info.cpp src/screens/periphery/version_info.h
  src/screens/periphery/version_check.cpp src/screens/periphery/version_check.h
  src/screens/periphery/version_checker_widget.cpp src/screens/periphery/version_checker_widget.h
  src/screens/periphery/updates_list.cpp src/screens/periphery/updates_list.h
  src/screens/periphery/updates_dialog.cpp src/screens/periphery/updates_dialog.h
  src/widgets/titled_dialog.cpp src/widgets/titled_dialog.h
  src/widgets/confirmation_dialog.cpp src/widgets/confirmation_dialog.h
  src/widgets/header_band_dialog.cpp src/widgets/header_band_dialog.h
  src/widgets/busy_indicator.cpp src/widgets/busy_indicator.h
  src/widgets/dialog_barrier.cpp src/widgets/dialog_barrier.h
  src/screens/periphery/about_dialog.cpp src/screens/periphery/about_dialog.h
  src/screens/periphery/licence_dialog.cpp src/screens/periphery/licence_dialog.h
  src/screens/periphery/licence_page.cpp src/screens/periphery/licence_page.h
)
# The program's own licence, read as the asset "LICENSE".
set_source_files_properties(assets/LICENSE PROPERTIES QT_RESOURCE_ALIAS LICENSE)
qt_add_resources(vardelo_app "vardelo_licence_asset" PREFIX "/" FILES assets/LICENSE)
target_link_libraries(vardelo_app PUBLIC ui_common)

vardelo_app_gtest(vardelo_version_rules_tests
  SOURCES
    tests/periphery_version_rules_tests.cpp)

vardelo_app_gtest(vardelo_about_dialog_tests
  SOURCES
    tests/periphery_about_tests.cpp)

if(TARGET kaplet_fake_server)
  # The check and the dialogs against the loopback server's published document, offscreen.
  vardelo_app_gtest(vardelo_version_check_tests LOOPBACK
    SOURCES
      tests/periphery_version_check_tests.cpp)

  # The updates dialog in a real window under a virtual X server; the picture goes to the
  # build folder's screenshots.
  vardelo_app_screenshots(vardelo_periphery_screenshots LOOPBACK
    SOURCES tests/periphery_screenshot_tests.cpp SCREEN 1600x1000)
endif()

# The shared confirmation and header-band dialog frames.
vardelo_app_gtest(vardelo_dialog_frames_tests
  SOURCES
    tests/shared_dialog_frames_tests.cpp)

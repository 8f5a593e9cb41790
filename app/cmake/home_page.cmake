# The home page after sign-in: the title bar, the page selector with its guided tour, the
# browser page with the dataset tab strip and the opened dataset panels, and the rules of
# which file a panel shows.
target_sources(vardelo_app PRIVATE
  src/services/app_key_filter.cpp src/services/app_key_filter.h
  src/services/glob_matcher.cpp src/services/glob_matcher.h
  src/services/onboarding/sync_tour.cpp src/services/onboarding/sync_tour.h
  src/services/onboarding/tour_overlay.cpp src/services/onboarding/tour_overlay.h
  src/screens/opened_dataset/file_selection.cpp src/screens/opened_dataset/file_selection.h
  src/services/frame_services.cpp src/services/frame_services.h
  src/widgets/home_icons.cpp src/widgets/home_icons.h
  src/screens/home/vardelo_pages.cpp src/screens/home/vardelo_pages.h
  src/screens/home/title_bar.cpp src/screens/home/title_bar.h
  src/screens/home/change_server.cpp src/screens/home/change_server.h
  src/widgets/file_explorer.cpp src/widgets/file_explorer.h
  src/screens/home/home_page.cpp src/screens/home/home_page.h
  src/screens/home/home_route.cpp src/screens/home/home_route.h
  src/screens/home/browser_app.cpp src/screens/home/browser_app.h
  src/screens/tabs/multi_tab.cpp src/screens/tabs/multi_tab.h
  src/screens/opened_dataset/opened_datasets_panel.cpp src/screens/opened_dataset/opened_datasets_panel.h
)
qt_add_resources(vardelo_app "vardelo_home_assets" PREFIX "/" FILES assets/fenlow.png)
if(TARGET ui_common)
  target_link_libraries(vardelo_app PUBLIC ui_common)
  set_property(SOURCE src/widgets/home_icons.cpp APPEND PROPERTY COMPILE_DEFINITIONS VARDELO_HAVE_UI_COMMON=1)
endif()

vardelo_app_gtest(vardelo_home_rules_tests
  SOURCES
    tests/home_tour_tests.cpp
    tests/home_file_selection_tests.cpp
    tests/home_glob_tests.cpp)

vardelo_app_gtest(vardelo_home_page_tests
  SOURCES
    tests/home_page_tests.cpp)

# Against the loopback server, a real local database and a second connection to it.
if(TARGET kaplet_fake_server)
  find_package(SQLite3 REQUIRED)
  vardelo_app_gtest(vardelo_home_server_tests LOOPBACK
    SOURCES
      tests/dataset_views_support.h
      tests/home_server_tests.cpp
      tests/home_feedback_tests.cpp
      tests/launch_test_support.cpp tests/launch_test_support.h
      tests/home_launch_bar_tests.cpp
    LIBS SQLite::SQLite3)
endif()

# The home page in a real window under a virtual X server; the picture is written to the
# build folder's screenshots.
vardelo_app_screenshots(vardelo_home_screenshots
  SOURCES tests/home_screenshot_tests.cpp SCREEN 1600x1000)
# The page with real plots at the large, middle and small window sizes.
if(TARGET data_explorer AND TARGET json_data_explorer)
  vardelo_app_screenshots(vardelo_home_layout_screenshots
    SOURCES tests/home_layout_screenshots.cpp SCREEN 2560x1440 TIMEOUT 240)
endif()

# The title bar's menu, a tile's menu and the editor on a small screen without a window
# manager: what the X server shows is what they paint.
if(TARGET kaplet_fake_server)
  vardelo_app_screenshots(vardelo_popup_screenshots
    LOOPBACK SOURCES tests/popup_screenshot_tests.cpp tests/dataset_views_support.h SCREEN 1024x700 TIMEOUT 240
    ENV QTWEBENGINE_DISABLE_SANDBOX=1)
endif()

# The launch screen's start-up chain: older settings and their migration, the preference
# store with its reset, connectivity, the chosen server and the stored tokens; and the web
# view environment that the launch starts without waiting for it.
find_package(Qt6 REQUIRED COMPONENTS WebEngineCore WebEngineWidgets)

target_sources(vardelo_app PRIVATE
  src/platform/legacy_settings_store.cpp src/platform/legacy_settings_store.h
  src/webview/web_view_setup.cpp src/webview/web_view_setup.h
  src/screens/launch/launch_sequence.cpp src/screens/launch/launch_sequence.h
)
target_link_libraries(vardelo_app PUBLIC Qt6::WebEngineCore Qt6::WebEngineWidgets)

if(TARGET kaplet_fake_server)
  vardelo_app_gtest(vardelo_launch_tests LOOPBACK
    SOURCES
      tests/launch_test_support.cpp
      tests/launch_test_support.h
      tests/launch_chain_tests.cpp
      tests/launch_screen_tests.cpp
      tests/launch_settings_tests.cpp)
endif()

# The server selection and login pages, the single sign-on through the system browser with
# its loopback listener, and the browser layer they open addresses with.
target_sources(vardelo_app PRIVATE
  src/platform/system_browser.cpp src/platform/system_browser.h
  src/session/sso_flow.cpp src/session/sso_flow.h
  src/screens/sign_in/sign_in_context.cpp src/screens/sign_in/sign_in_context.h
  src/screens/sign_in/sign_in_icons.cpp src/screens/sign_in/sign_in_icons.h
  src/screens/sign_in/server_selection_page.cpp src/screens/sign_in/server_selection_page.h
  src/screens/sign_in/login_page.cpp src/screens/sign_in/login_page.h
)

if(TARGET kaplet_fake_server)
  # The pages and the sign-on against the loopback server, on the offscreen platform.
  vardelo_app_gtest(vardelo_sign_in_tests LOOPBACK
    SOURCES
      tests/sign_in_test_support.cpp
      tests/sign_in_test_support.h
      tests/sign_in_server_selection_tests.cpp
      tests/sign_in_login_tests.cpp
      tests/sign_in_sso_tests.cpp)

  # Both pages in a real window under a virtual X server: their layout is checked and a
  # screenshot of each is written to the build folder.
  vardelo_app_screenshots(vardelo_sign_in_screenshots LOOPBACK
    SOURCES
      tests/sign_in_test_support.cpp tests/sign_in_test_support.h
      tests/sign_in_screenshot_tests.cpp)
endif()

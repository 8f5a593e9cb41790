# The server selection and login pages, the single sign-on through the system browser with
# its loopback listener, and the browser layer they open addresses with.
target_sources(vardelo_app PRIVATE
  src/platform/system_browser.cpp src/platform/system_browser.h
  src/api_client/sso_flow.cpp src/api_client/sso_flow.h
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
  find_program(XVFB_RUN xvfb-run)
  if(XVFB_RUN)
    add_executable(vardelo_sign_in_screenshots
      tests/test_support.cpp
      tests/session_test_support.cpp tests/session_test_support.h
      tests/sign_in_test_support.cpp tests/sign_in_test_support.h
      tests/sign_in_screenshot_tests.cpp)
    target_link_libraries(vardelo_sign_in_screenshots PRIVATE vardelo_app kaplet_fake_server Qt6::Test
      GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    target_compile_definitions(vardelo_sign_in_screenshots PRIVATE VARDELO_PYTHON="${VARDELO_PYTHON}"
      VARDELO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VARDELO_BINARY_DIR="${CMAKE_BINARY_DIR}"
      VARDELO_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
    set_target_properties(vardelo_sign_in_screenshots PROPERTIES ENABLE_EXPORTS ON)
    vardelo_warnings(vardelo_sign_in_screenshots)
    add_test(NAME vardelo_sign_in_screenshots
      COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
        ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=xcb $<TARGET_FILE:vardelo_sign_in_screenshots>)
    set_tests_properties(vardelo_sign_in_screenshots PROPERTIES TIMEOUT 60)
  endif()
endif()

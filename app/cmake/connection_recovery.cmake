# Losing and regaining the server, and ending the program at any moment.

# The real program ended by the system at several moments of its start-up.
if(XVFB_RUN)
  add_test(NAME vardelo_termination
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/termination_test.sh $<TARGET_FILE:vardelo>)
  set_tests_properties(vardelo_termination PROPERTIES TIMEOUT 600)
endif()

# What the session says and keeps when it ends without the user asking.
target_sources(vardelo_app PRIVATE
  src/session/session_end.cpp src/session/session_end.h
  src/session/server_reachability.cpp src/session/server_reachability.h)

# The session after a stall, a lost session, a slow answer, the last writable time.
if(TARGET vardelo_session_tests)
  target_sources(vardelo_session_tests PRIVATE tests/session_recovery_tests.cpp)
endif()

# A start while the server is stopped, and its return on the same port.
if(TARGET vardelo_launch_tests)
  target_sources(vardelo_launch_tests PRIVATE tests/offline_launch_tests.cpp)
endif()

# The dataset list while its server fails, hangs or is away.
if(TARGET vardelo_dataset_list_paging_tests)
  target_sources(vardelo_dataset_list_paging_tests PRIVATE tests/dataset_list_retry_tests.cpp)
endif()

# The login page's and the list's notices in a real window; the PNGs go to the build folder.
vardelo_app_screenshots(vardelo_connection_notice_screenshots
  SOURCES tests/connection_notice_screenshots.cpp)

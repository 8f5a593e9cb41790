# Losing and regaining the server, and ending the program at any moment.

# The real program ended by the system at several moments of its start-up.
if(XVFB_RUN)
  add_test(NAME vardelo_termination
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/termination_test.sh $<TARGET_FILE:vardelo>)
  set_tests_properties(vardelo_termination PROPERTIES TIMEOUT 120)
endif()

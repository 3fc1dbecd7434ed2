# The README's own commands, run the way a reader runs them. The run command
# builds build/release in the source tree (as it does for a user) and is the
# setup of the session test, which runs the README's "A session by hand"
# block against that binary.
add_test(NAME readme_run_command
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run_command_test.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(readme_run_command PROPERTIES
  LABELS e2e TIMEOUT 1800 FIXTURES_SETUP readme_release_binary)

add_test(NAME readme_session_by_hand
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/session_by_hand_test.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(readme_session_by_hand PROPERTIES
  LABELS e2e TIMEOUT 300 FIXTURES_REQUIRED readme_release_binary)

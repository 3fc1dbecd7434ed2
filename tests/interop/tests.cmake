# Real MCP clients drive the built server: the official TypeScript SDK client
# and the MCP Inspector's command-line mode, both from the npm packages pinned
# in tests/interop/package-lock.json. They are ordinary tests: without node or
# without the packages (scripts/test.sh runs "npm ci" when node_modules is
# missing) they fail, and say what to run.
find_program(VANTELMOR_NODE node)
if(NOT VANTELMOR_NODE)
  message(WARNING "node not found: the interop tests will fail; run scripts/install-deps.sh test")
  set(VANTELMOR_NODE node)
endif()

# Each test file runs as one ctest test; the labels follow the time-out.
function(add_interop_test name timeout_seconds)
  add_test(NAME interop_${name}
    COMMAND ${VANTELMOR_NODE} --test ${CMAKE_CURRENT_LIST_DIR}/${name}.test.mjs
    WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
  set_tests_properties(interop_${name} PROPERTIES
    LABELS "${ARGN}"
    TIMEOUT ${timeout_seconds}
    ENVIRONMENT "VANTELMOR_CLIENT_BINARY=$<TARGET_FILE:vantelmor-client>")
endfunction()

add_interop_test(sdk_client 300 e2e)
add_interop_test(inspector_cli 300 e2e)
add_interop_test(cancel 300 e2e)
add_interop_test(progress 300 e2e)
add_interop_test(large_answer 900 e2e slow)

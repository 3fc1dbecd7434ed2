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

foreach(interop_test sdk_client inspector_cli)
  add_test(NAME interop_${interop_test}
    COMMAND ${VANTELMOR_NODE} --test ${CMAKE_CURRENT_LIST_DIR}/${interop_test}.test.mjs
    WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
  set_tests_properties(interop_${interop_test} PROPERTIES
    LABELS e2e
    TIMEOUT 300
    ENVIRONMENT "VANTELMOR_CLIENT_BINARY=$<TARGET_FILE:vantelmor-client>")
endforeach()

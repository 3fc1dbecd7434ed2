# The npm packages (the launcher and this machine's platform package),
# published to a registry on 127.0.0.1, run from there by npx, installed with
# npm install -g into a user prefix and uninstalled. They ship the binary the
# portable_binary test builds, from that test's build directory; the test
# needs the registry and the MCP SDK pinned in tests/npm/package-lock.json
# (scripts/install-deps.sh test runs "npm ci" there).
add_test(NAME npm_package_registry
  COMMAND ${VANTELMOR_NODE} --test ${CMAKE_CURRENT_LIST_DIR}/package_registry.test.mjs
  WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
set_tests_properties(npm_package_registry PROPERTIES
  LABELS e2e TIMEOUT 600 FIXTURES_REQUIRED portable_binary
  ENVIRONMENT "VANTELMOR_PORTABLE_BUILD=${CMAKE_CURRENT_BINARY_DIR}/portable_binary/portable;VANTELMOR_CMAKE=${CMAKE_COMMAND}")

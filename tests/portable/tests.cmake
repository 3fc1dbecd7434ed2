# The portable binary: built with its own preset under this build directory
# (a rerun is incremental; a first run makes the glibc 2.31 sysroot and
# compiles everything) with the unit tests that check what it links, its
# shared libraries, symbol versions and size checked, and a ping and
# tools/list run. It is the setup of the npm package test, which ships that
# binary.
add_test(NAME portable_binary
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/portable_test.sh ${PROJECT_SOURCE_DIR}
          ${CMAKE_CURRENT_BINARY_DIR}/portable_binary ${CMAKE_COMMAND} ${CMAKE_CTEST_COMMAND})
set_tests_properties(portable_binary PROPERTIES
  LABELS e2e TIMEOUT 1800 FIXTURES_SETUP portable_binary)

# The Debian package: a release build of the server alone, packed with CPack,
# unpacked with dpkg-deb and run. The release build lives under this build
# directory so that a rerun is incremental; a first run compiles everything.
add_test(NAME deb_package
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/deb_test.sh ${PROJECT_SOURCE_DIR}
          ${CMAKE_CURRENT_BINARY_DIR}/deb_package ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND})
set_tests_properties(deb_package PROPERTIES LABELS e2e TIMEOUT 1800)

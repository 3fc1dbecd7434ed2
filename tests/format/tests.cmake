# The C++ sources as the pinned clang-format release writes them; skipped
# with another release.
add_test(NAME clang_format
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_format.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(clang_format PROPERTIES LABELS unit SKIP_RETURN_CODE 77)

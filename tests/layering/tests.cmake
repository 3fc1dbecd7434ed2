# The includes of src/ and tests/ against the layers src/ declares (the build
# writes them to layers.txt), and the check itself on small trees.
add_test(NAME layering
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_layering.sh ${PROJECT_SOURCE_DIR}
                 ${PROJECT_BINARY_DIR}/layers.txt
                 ${CMAKE_CURRENT_LIST_DIR}/allowed_test_includes.txt)
add_test(NAME layering_check
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_layering_test.sh
                 ${CMAKE_CURRENT_LIST_DIR}/check_layering.sh)
set_tests_properties(layering layering_check PROPERTIES LABELS unit)
# No header of src/ declares what nothing in src/ uses (what only tests use
# belongs in tests/support), and the check itself on a small tree.
add_test(NAME unused_declarations
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_unused_declarations.sh
                 ${PROJECT_SOURCE_DIR}/src
                 ${CMAKE_CURRENT_LIST_DIR}/unused_declarations_allowed.txt)
add_test(NAME unused_declarations_check
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_unused_declarations_test.sh
                 ${CMAKE_CURRENT_LIST_DIR}/check_unused_declarations.sh)
set_tests_properties(unused_declarations unused_declarations_check
                     PROPERTIES LABELS unit SKIP_RETURN_CODE 77)

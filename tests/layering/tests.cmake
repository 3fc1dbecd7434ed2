# The includes of every layer against the layers its library links.
add_test(NAME layering
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_layering.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(layering PROPERTIES LABELS unit)

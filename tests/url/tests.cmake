# The differential test: our URL parser, through url_diff_main, against Node's
# global URL class on a corpus of inputs. Needs only the machine's node.
add_executable(url_diff_main ${CMAKE_CURRENT_LIST_DIR}/url_diff_main.cc)
target_link_libraries(url_diff_main PRIVATE vantelmor_url)
find_program(NODE_EXECUTABLE node)
if(NODE_EXECUTABLE)
  add_test(NAME url_diff
           COMMAND ${NODE_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/url_diff.mjs
                   $<TARGET_FILE:url_diff_main> ${CMAKE_CURRENT_LIST_DIR}/../data/url_diff_corpus.json)
  set_tests_properties(url_diff PROPERTIES LABELS unit TIMEOUT 300)
else()
  message(WARNING "node not found: the URL differential test is not registered")
endif()

# A small program that prints our parse of URL cases; the differential test
# against Node's URL class drives it.
add_executable(url_diff_main ${CMAKE_CURRENT_LIST_DIR}/url_diff_main.cc)
target_link_libraries(url_diff_main PRIVATE vantelmor_service)

# The x86-64 portable binary: this machine's g++ against glibc 2.31.
set(vantelmor_triplet x86_64-linux-gnu)
set(vantelmor_debian_arch amd64)
include(${CMAKE_CURRENT_LIST_DIR}/glibc-2.31.cmake)

# The arm64 portable binary, cross-built with Debian's cross toolchain
# (g++-aarch64-linux-gnu) against glibc 2.31; its programs run under
# qemu-user (qemu-user-static), with the sysroot as their root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(vantelmor_triplet aarch64-linux-gnu)
set(vantelmor_debian_arch arm64)
include(${CMAKE_CURRENT_LIST_DIR}/glibc-2.31.cmake)
find_program(VANTELMOR_QEMU_AARCH64 qemu-aarch64-static)
if(VANTELMOR_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VANTELMOR_QEMU_AARCH64} -L ${CMAKE_SYSROOT})
endif()

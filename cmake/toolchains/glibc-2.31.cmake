# What the toolchain files of the portable binaries share: the sysroot of
# Debian 11's glibc 2.31 (scripts/make-sysroot.sh makes it on first use,
# beside this release's static OpenSSL and ICU), searched alone for headers,
# libraries and packages. The compiler is this machine's own (g++ 12 on
# Debian 12): its libstdc++ and libgcc, linked in, expect a few functions of
# later glibc releases, which cmake/portable.cmake adds to each program.
#
# Set before including: vantelmor_debian_arch (amd64, arm64) and
# vantelmor_triplet (x86_64-linux-gnu, aarch64-linux-gnu).
get_filename_component(vantelmor_source_dir ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
set(VANTELMOR_SYSROOT ${vantelmor_source_dir}/build/sysroot/${vantelmor_debian_arch}
    CACHE PATH "The glibc 2.31 sysroot of the portable build")
# CMake reads a toolchain file again for each check it compiles; only the
# first reading makes the sysroot, under a lock that a second build waits on.
if(NOT EXISTS ${VANTELMOR_SYSROOT}/.made)
  get_filename_component(lock_dir ${VANTELMOR_SYSROOT} DIRECTORY)
  file(MAKE_DIRECTORY ${lock_dir})
  file(LOCK ${lock_dir}/${vantelmor_debian_arch}.lock GUARD PROCESS TIMEOUT 900)
  if(NOT EXISTS ${VANTELMOR_SYSROOT}/.made)
    message(STATUS "Making the glibc 2.31 sysroot ${VANTELMOR_SYSROOT}")
    execute_process(
      COMMAND bash ${vantelmor_source_dir}/scripts/make-sysroot.sh ${vantelmor_debian_arch}
              ${VANTELMOR_SYSROOT}
      RESULT_VARIABLE made)
    if(NOT made EQUAL 0)
      message(FATAL_ERROR "scripts/make-sysroot.sh ${vantelmor_debian_arch} failed")
    endif()
    file(TOUCH ${VANTELMOR_SYSROOT}/.made)
  endif()
  file(LOCK ${lock_dir}/${vantelmor_debian_arch}.lock RELEASE)
endif()

set(CMAKE_SYSROOT ${VANTELMOR_SYSROOT})
# g++ looks for the C library's start files and libraries in its own
# installation's library folder (this machine's glibc, or the cross
# toolchain's) before the sysroot's: the sysroot's come first.
set(vantelmor_sysroot_libs "-B${VANTELMOR_SYSROOT}/usr/lib/${vantelmor_triplet}/ \
-L${VANTELMOR_SYSROOT}/usr/lib/${vantelmor_triplet} -L${VANTELMOR_SYSROOT}/lib/${vantelmor_triplet}")
set(CMAKE_EXE_LINKER_FLAGS_INIT ${vantelmor_sysroot_libs})
set(CMAKE_SHARED_LINKER_FLAGS_INIT ${vantelmor_sysroot_libs})
set(CMAKE_MODULE_LINKER_FLAGS_INIT ${vantelmor_sysroot_libs})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(VANTELMOR_GLIBC_FLOOR 2.31)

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

# The cross toolchain searches its own glibc's headers
# (/usr/aarch64-linux-gnu/include, Debian 12's glibc) before the sysroot's:
# each compiler gets its own search list again, in its order, without that
# folder, so that the sysroot's glibc 2.31 headers are the ones it finds.
foreach(lang C CXX)
  if(lang STREQUAL "C")
    set(compiler ${CMAKE_C_COMPILER})
    set(source_kind c)
  else()
    set(compiler ${CMAKE_CXX_COMPILER})
    set(source_kind c++)
  endif()
  execute_process(
    COMMAND ${compiler} --sysroot=${CMAKE_SYSROOT} -E -v -x ${source_kind} /dev/null
    OUTPUT_QUIET ERROR_VARIABLE search RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${compiler} does not run: install g++-aarch64-linux-gnu "
                        "(scripts/install-deps.sh cross)")
  endif()
  string(REGEX REPLACE ".*#include <...> search starts here:\n(.*)\nEnd of search list.*" "\\1"
                       search "${search}")
  string(REGEX REPLACE "\n" ";" search "${search}")
  set(flags "-nostdinc")
  foreach(dir IN LISTS search)
    string(STRIP "${dir}" dir)
    get_filename_component(real "${dir}" REALPATH)
    if(NOT real STREQUAL "/usr/${vantelmor_triplet}/include")
      string(APPEND flags " -isystem ${real}")
    endif()
  endforeach()
  set(CMAKE_${lang}_FLAGS_INIT "${flags}")
endforeach()

find_program(VANTELMOR_QEMU_AARCH64 qemu-aarch64-static)
if(VANTELMOR_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VANTELMOR_QEMU_AARCH64} -L ${CMAKE_SYSROOT})
endif()

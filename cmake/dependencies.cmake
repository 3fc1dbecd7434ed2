# OpenSSL 3 and ICU's common library, linked as shared libraries, or, with
# VANTELMOR_STATIC_DEPS, from their static archives together with libstdc++
# and libgcc: the portable binary then needs nothing beyond glibc's own
# libraries (libc, libm, libpthread, libdl and the loader), so one build runs on any Linux of its architecture whose
# glibc is at least as new as the one it was built against (2.31, with the
# toolchain files in cmake/toolchains/ that the portable presets use).
if(VANTELMOR_STATIC_DEPS)
  set(OPENSSL_USE_STATIC_LIBS TRUE)
  # Where OpenSSL was built with zlib (Debian 13), FindOpenSSL links its
  # static libraries with ZLIB::ZLIB, which must then exist: from zlib's
  # archive too.
  set(ZLIB_USE_STATIC_LIBS TRUE)
  find_package(ZLIB REQUIRED)
endif()
find_package(OpenSSL 3 REQUIRED)

if(VANTELMOR_STATIC_DEPS)
  # FindOpenSSL names further libraries OpenSSL's archives were built with
  # by bare name (zstd on Debian 13), which the linker would take shared:
  # each but glibc's own becomes its archive.
  foreach(target IN ITEMS OpenSSL::Crypto OpenSSL::SSL)
    get_target_property(needs ${target} INTERFACE_LINK_LIBRARIES)
    if(NOT needs)
      continue()
    endif()
    set(static_needs)
    foreach(item IN LISTS needs)
      # glibc's own libraries stay shared, whatever archives glibc ships.
      if(item MATCHES "^[A-Za-z0-9_+.-]+$" AND NOT TARGET ${item}
         AND NOT item MATCHES "^(c|dl|m|pthread|rt)$")
        find_library(vantelmor_static_${item} NAMES lib${item}${CMAKE_STATIC_LIBRARY_SUFFIX})
        if(NOT vantelmor_static_${item})
          message(FATAL_ERROR "VANTELMOR_STATIC_DEPS: OpenSSL needs ${item}, whose static "
                              "archive lib${item}${CMAKE_STATIC_LIBRARY_SUFFIX} is missing "
                              "(scripts/install-deps.sh test installs it)")
        endif()
        set(item ${vantelmor_static_${item}})
      endif()
      list(APPEND static_needs ${item})
    endforeach()
    set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES ${static_needs})
  endforeach()
endif()

if(NOT VANTELMOR_STATIC_DEPS)
  find_package(ICU REQUIRED COMPONENTS uc)
  return()
endif()

# FindICU knows no static switch: let it see only the archives. libicuuc.a
# needs its data (below) and the thread and dl symbols (libpthread and libdl
# before glibc 2.34).
set(saved_suffixes ${CMAKE_FIND_LIBRARY_SUFFIXES})
set(CMAKE_FIND_LIBRARY_SUFFIXES ${CMAKE_STATIC_LIBRARY_SUFFIX})
find_package(ICU REQUIRED COMPONENTS uc data)
set(CMAKE_FIND_LIBRARY_SUFFIXES ${saved_suffixes})
find_package(Threads REQUIRED)
foreach(archive IN ITEMS ${OPENSSL_SSL_LIBRARY} ${OPENSSL_CRYPTO_LIBRARY} ${ICU_UC_LIBRARY}
                         ${ICU_DATA_LIBRARY})
  if(NOT archive MATCHES "\\${CMAKE_STATIC_LIBRARY_SUFFIX}$")
    message(FATAL_ERROR "VANTELMOR_STATIC_DEPS: ${archive} is not a static archive "
                        "(install libssl-dev and libicu-dev; start from an empty build directory)")
  endif()
endforeach()

# ICU's data library holds all of its data (31 MB: every locale, collation,
# converters); the URL code reads one item of it. The portable binaries carry
# only the items packaging/portable/icu-data.txt lists, the way ICU documents
# for this: icupkg takes them out of the data library's package into a new
# one, and genccode makes that package the data library's entry point
# (icudtNN_dat), which libicuuc.a then finds in place of the whole.
find_program(VANTELMOR_ICUPKG icupkg)
find_program(VANTELMOR_GENCCODE genccode)
if(NOT VANTELMOR_ICUPKG OR NOT VANTELMOR_GENCCODE)
  message(FATAL_ERROR "VANTELMOR_STATIC_DEPS: icupkg and genccode are missing "
                      "(icu-devtools; scripts/install-deps.sh release installs it)")
endif()
if(NOT CMAKE_CXX_BYTE_ORDER STREQUAL "LITTLE_ENDIAN")
  message(FATAL_ERROR "VANTELMOR_STATIC_DEPS: ICU's data is taken little-endian ('l')")
endif()
enable_language(ASM)
string(REGEX MATCH "^[0-9]+" icu_major "${ICU_VERSION}")
set(icu_package icudt${icu_major}l)
set(icu_dir ${PROJECT_BINARY_DIR}/icu-data)
set(icu_items ${PROJECT_SOURCE_DIR}/packaging/portable/icu-data.txt)
add_custom_command(
  OUTPUT ${icu_dir}/${icu_package}_dat.S
  COMMAND ${CMAKE_COMMAND} -E rm -rf work
  COMMAND ${CMAKE_COMMAND} -E make_directory work/items work/whole work/carried
  COMMAND ${CMAKE_COMMAND} -E chdir work ${CMAKE_AR} x ${ICU_DATA_LIBRARY} ${icu_package}_dat.o
  COMMAND ${CMAKE_OBJCOPY} -O binary --only-section=.rodata work/${icu_package}_dat.o
          work/whole/${icu_package}.dat
  COMMAND ${VANTELMOR_ICUPKG} -x ${icu_items} -d work/items work/whole/${icu_package}.dat
  COMMAND ${VANTELMOR_ICUPKG} -a ${icu_items} -s work/items new work/carried/${icu_package}.dat
  COMMAND ${VANTELMOR_GENCCODE} -q -e icudt${icu_major} -a gcc -d ${icu_dir}
          work/carried/${icu_package}.dat
  WORKING_DIRECTORY ${icu_dir}
  DEPENDS ${icu_items} ${ICU_DATA_LIBRARY}
  COMMENT "Taking ${icu_package}'s items the URL code reads out of ICU's data"
  VERBATIM)
file(MAKE_DIRECTORY ${icu_dir})
add_library(vantelmor_icu_data STATIC ${icu_dir}/${icu_package}_dat.S)
set_property(TARGET ICU::uc APPEND PROPERTY INTERFACE_LINK_LIBRARIES vantelmor_icu_data
                                                                   Threads::Threads ${CMAKE_DL_LIBS})
add_link_options(-static-libstdc++ -static-libgcc -Wl,--as-needed)

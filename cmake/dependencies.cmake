# OpenSSL 3 and ICU's common library, linked as shared libraries, or, with
# VANTELMOR_STATIC_DEPS, from their static archives together with libstdc++
# and libgcc: the portable binary then needs nothing beyond glibc (libc, libm
# and the loader), so one build runs on any x86-64 Linux whose glibc is at
# least as new as the one it was built against.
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
  # each becomes its archive.
  foreach(target IN ITEMS OpenSSL::Crypto OpenSSL::SSL)
    get_target_property(needs ${target} INTERFACE_LINK_LIBRARIES)
    if(NOT needs)
      continue()
    endif()
    set(static_needs)
    foreach(item IN LISTS needs)
      if(item MATCHES "^[A-Za-z0-9_+.-]+$" AND NOT TARGET ${item})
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
# needs libicudata.a (the data: IDNA mapping, normalisation) and the thread
# and dl symbols, which glibc's own libc holds since 2.34.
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
set_property(TARGET ICU::uc APPEND PROPERTY INTERFACE_LINK_LIBRARIES ICU::data Threads::Threads
                                                                   ${CMAKE_DL_LIBS})
add_link_options(-static-libstdc++ -static-libgcc -Wl,--as-needed)

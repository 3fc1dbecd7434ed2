# The portable builds (VANTELMOR_STATIC_DEPS): the functions an older glibc
# lacks, the binary that ships and its tarball.
#
# Built against an older glibc than the toolchain's own (the toolchain files
# in cmake/toolchains/ set VANTELMOR_GLIBC_FLOOR), every program gets
# packaging/portable/glibc_compat.cc: the functions of later glibc releases
# that the static libstdc++, libgcc, OpenSSL and ICU call. It goes into each
# executable as an object, not through a library, so that the linker has it
# whatever the order in which it reads archives.
function(vantelmor_add_glibc_compat dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_sources(${target} PRIVATE $<TARGET_OBJECTS:vantelmor_glibc_compat>)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    vantelmor_add_glibc_compat(${subdir})
  endforeach()
endfunction()

if(DEFINED VANTELMOR_GLIBC_FLOOR)
  add_library(vantelmor_glibc_compat OBJECT
              ${PROJECT_SOURCE_DIR}/packaging/portable/glibc_compat.cc)
  target_link_libraries(vantelmor_glibc_compat PRIVATE vantelmor_warnings)
  # Once every target of the project is declared.
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL vantelmor_add_glibc_compat
                 ${PROJECT_SOURCE_DIR})
endif()

# The binary that ships, in the tarball and the npm package: stripped, and
# without the compilers' .comment and .note sections.
set(VANTELMOR_SHIPPED_BINARY ${PROJECT_BINARY_DIR}/shipped/vantelmor-client)
add_custom_command(
  OUTPUT ${VANTELMOR_SHIPPED_BINARY}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/shipped
  COMMAND ${CMAKE_STRIP} --strip-all --remove-section=.comment --remove-section=.note
          -o ${VANTELMOR_SHIPPED_BINARY} $<TARGET_FILE:vantelmor-client>
  DEPENDS vantelmor-client
  COMMENT "Stripping the binary that ships"
  VERBATIM)

# The release tarball: `cmake --build <dir> --target portable_tarball` writes
# <dir>/vantelmor-client-VERSION-linux-MACHINE.tar.gz (MACHINE as uname -m
# names it: x86_64, aarch64), one folder of that name holding the binary,
# LICENSE, THIRD-PARTY-NOTICES, the users' README.md and the manual page.
# Owner, order and times are fixed, so the same files give the same bytes.
set(tarball_name vantelmor-client-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
set(tarball_stage ${PROJECT_BINARY_DIR}/tarball/${tarball_name})
set(VANTELMOR_TARBALL ${PROJECT_BINARY_DIR}/${tarball_name}.tar.gz)
add_custom_command(
  OUTPUT ${VANTELMOR_TARBALL}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${tarball_stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${tarball_stage}
  COMMAND ${CMAKE_COMMAND} -E copy ${VANTELMOR_SHIPPED_BINARY} ${PROJECT_SOURCE_DIR}/LICENSE
          ${PROJECT_SOURCE_DIR}/packaging/THIRD-PARTY-NOTICES ${PROJECT_SOURCE_DIR}/packaging/README.md
          ${VANTELMOR_MAN_PAGE} ${tarball_stage}
  COMMAND chmod 755 ${tarball_stage}/vantelmor-client
  COMMAND chmod 644 ${tarball_stage}/LICENSE ${tarball_stage}/THIRD-PARTY-NOTICES
          ${tarball_stage}/README.md ${tarball_stage}/vantelmor-client.1
  COMMAND sh -c "tar -C '${PROJECT_BINARY_DIR}/tarball' --sort=name --owner=0 --group=0 \
--numeric-owner --mtime=@${VANTELMOR_RELEASE_EPOCH} -cf - ${tarball_name} | gzip -9n >'${VANTELMOR_TARBALL}'"
  DEPENDS ${VANTELMOR_SHIPPED_BINARY} ${PROJECT_SOURCE_DIR}/LICENSE
          ${PROJECT_SOURCE_DIR}/packaging/THIRD-PARTY-NOTICES ${PROJECT_SOURCE_DIR}/packaging/README.md
          ${VANTELMOR_MAN_PAGE}
  COMMENT "Packing ${VANTELMOR_TARBALL}"
  VERBATIM)
add_custom_target(portable_tarball DEPENDS ${VANTELMOR_TARBALL})

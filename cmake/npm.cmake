# The npm packages of a portable build, the way npm ships native programs:
# `cmake --build <dir> --target npm_package` packs, into <dir>,
#   vantelmor-client-linux-CPU-VERSION.tgz  this build's binary (stripped),
#                                           for Linux on CPU with glibc only
#                                           (os, cpu, libc say so)
#   vantelmor-client-VERSION.tgz            the package users install: a
#                                           small launcher as its bin, with
#                                           every platform's package as an
#                                           optional dependency, of which
#                                           npm installs the one that fits
# each with LICENSE, THIRD-PARTY-NOTICES and a README (the users' one for the
# main package). Only a build with VANTELMOR_STATIC_DEPS has them: a
# package's binary must run wherever npm installs it.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(VANTELMOR_NPM_CPU x64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(VANTELMOR_NPM_CPU arm64)
else()
  message(STATUS "npm: no package for ${CMAKE_SYSTEM_PROCESSOR}")
  return()
endif()

find_program(VANTELMOR_NPM npm)
if(NOT VANTELMOR_NPM)
  set(VANTELMOR_NPM npm)
endif()
set(npm_dir ${PROJECT_BINARY_DIR}/npm)
set(platform_name vantelmor-client-linux-${VANTELMOR_NPM_CPU})
set(platform_stage ${npm_dir}/${platform_name})
set(main_stage ${npm_dir}/vantelmor-client)
set(platform_tarball ${PROJECT_BINARY_DIR}/${platform_name}-${PROJECT_VERSION}.tgz)
set(main_tarball ${PROJECT_BINARY_DIR}/vantelmor-client-${PROJECT_VERSION}.tgz)
set(notices ${PROJECT_SOURCE_DIR}/packaging/THIRD-PARTY-NOTICES)
set(user_readme ${PROJECT_SOURCE_DIR}/packaging/README.md)

configure_file(${PROJECT_SOURCE_DIR}/packaging/npm/platform-package.json.in
               ${platform_stage}/package.json @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/npm/platform-README.md.in
               ${platform_stage}/README.md @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/npm/package.json.in ${main_stage}/package.json
               @ONLY)

add_custom_command(
  OUTPUT ${platform_tarball}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${platform_stage}/bin
  COMMAND ${CMAKE_COMMAND} -E copy ${VANTELMOR_SHIPPED_BINARY} ${platform_stage}/bin/vantelmor-client
  COMMAND chmod 755 ${platform_stage}/bin/vantelmor-client
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/LICENSE ${notices} ${platform_stage}
  COMMAND ${VANTELMOR_NPM} pack --silent --pack-destination ${PROJECT_BINARY_DIR}
  WORKING_DIRECTORY ${platform_stage}
  DEPENDS ${VANTELMOR_SHIPPED_BINARY} ${platform_stage}/package.json ${platform_stage}/README.md
          ${PROJECT_SOURCE_DIR}/LICENSE ${notices}
  COMMENT "Packing ${platform_tarball}"
  VERBATIM)
add_custom_command(
  OUTPUT ${main_tarball}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${main_stage}/bin
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/npm/vantelmor-client.js
          ${main_stage}/bin/vantelmor-client.js
  COMMAND chmod 755 ${main_stage}/bin/vantelmor-client.js
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/LICENSE ${notices} ${user_readme}
          ${main_stage}
  COMMAND ${VANTELMOR_NPM} pack --silent --pack-destination ${PROJECT_BINARY_DIR}
  WORKING_DIRECTORY ${main_stage}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/npm/vantelmor-client.js ${main_stage}/package.json
          ${PROJECT_SOURCE_DIR}/LICENSE ${notices} ${user_readme}
  COMMENT "Packing ${main_tarball}"
  VERBATIM)
add_custom_target(npm_package DEPENDS ${platform_tarball} ${main_tarball})

# The npm package of the portable binary: `cmake --build <dir> --target
# npm_package` stages package.json (its version is the project's), LICENSE,
# README.md and the stripped binary under <dir>/npm and packs them into
# <dir>/vantelmor-client-<version>.tgz. Only a build with VANTELMOR_STATIC_DEPS
# has it: a package's binary must run wherever npm installs it.
configure_file(${PROJECT_SOURCE_DIR}/packaging/npm/package.json.in
               ${PROJECT_BINARY_DIR}/npm/package.json @ONLY)

find_program(VANTELMOR_NPM npm)
if(NOT VANTELMOR_NPM)
  set(VANTELMOR_NPM npm)
endif()
set(npm_stage ${PROJECT_BINARY_DIR}/npm)
set(npm_tarball ${PROJECT_BINARY_DIR}/vantelmor-client-${PROJECT_VERSION}.tgz)
add_custom_command(
  OUTPUT ${npm_tarball}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${npm_stage}/bin
  COMMAND ${CMAKE_STRIP} -o ${npm_stage}/bin/vantelmor-client $<TARGET_FILE:vantelmor-client>
  COMMAND chmod 755 ${npm_stage}/bin/vantelmor-client
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md
          ${npm_stage}
  COMMAND ${VANTELMOR_NPM} pack --silent --pack-destination ${PROJECT_BINARY_DIR}
  WORKING_DIRECTORY ${npm_stage}
  DEPENDS vantelmor-client ${npm_stage}/package.json ${PROJECT_SOURCE_DIR}/LICENSE
          ${PROJECT_SOURCE_DIR}/README.md
  COMMENT "Packing ${npm_tarball}"
  VERBATIM)
add_custom_target(npm_package DEPENDS ${npm_tarball})

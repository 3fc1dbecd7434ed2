# A Debian package of the server: `cpack --preset deb` after building the deb
# preset (or `cpack -G DEB` in a build directory of its own). It holds the
# binary under /usr/bin, its manual page, the users' README and an example
# host entry, and the copyright file and changelog Debian asks of every
# package; its run-time
# dependencies are read off the binary by dpkg-shlibdeps, so they follow
# whatever libssl and libicu the build linked against.
include(GNUInstallDirs)

set(VANTELMOR_SUMMARY
    "MCP server that lets an AI assistant consult the Vantelmor law-graph service")
# The day this version was released: the date of its changelog entry, and the
# month its manual page shows (so that rebuilding the page gives the same bytes).
set(VANTELMOR_RELEASE_DATE 2026-12-16)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantelmor-client)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vantelmor")
set(CPACK_PACKAGE_CONTACT "Vantelmor maintainers <maintainers@vantelmor.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${VANTELMOR_SUMMARY}")
# Lines of at most 79 characters: dpkg shows them indented by one.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "vantelmor-client speaks the Model Context Protocol (revision 2024-11-05)\n"
    "over standard input and output and offers four tools, verify, ask, attest\n"
    "and gaps, which it forwards as HTTP(S) POST requests to the service named\n"
    "by VANTELMOR_URL. A 301, 302 or 303 answer is followed as a GET without\n"
    "the arguments; a 307 or 308 is not followed.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# Compressed files are made with gzip -9n: no name and no time stamp in the
# header, so the same input always gives the same bytes.
find_program(VANTELMOR_GZIP gzip REQUIRED)
set(packaging_dir ${PROJECT_BINARY_DIR}/packaging)

execute_process(
  COMMAND date -u -d "${VANTELMOR_RELEASE_DATE}" +%s
  OUTPUT_VARIABLE VANTELMOR_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND date -u -R -d "${VANTELMOR_RELEASE_DATE}"
  OUTPUT_VARIABLE VANTELMOR_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

# The changelog: the entry of this version, its number taken from project().
# The package's version has no Debian revision (the package is made here,
# with the program), so Debian's tools treat it as native and expect the
# changelog under the name changelog.gz.
configure_file(${PROJECT_SOURCE_DIR}/packaging/deb/changelog.in ${packaging_dir}/changelog @ONLY)
add_custom_command(
  OUTPUT ${packaging_dir}/changelog.gz
  COMMAND ${VANTELMOR_GZIP} -9nkf ${packaging_dir}/changelog
  DEPENDS ${packaging_dir}/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)

# The manual page, written for users (packaging/vantelmor-client.1.in), with
# the version and the release month filled in.
execute_process(
  COMMAND env LC_ALL=C date -u -d "${VANTELMOR_RELEASE_DATE}" "+%B %Y"
  OUTPUT_VARIABLE VANTELMOR_RELEASE_MONTH OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(VANTELMOR_MAN_PAGE ${packaging_dir}/vantelmor-client.1)
configure_file(${PROJECT_SOURCE_DIR}/packaging/vantelmor-client.1.in ${VANTELMOR_MAN_PAGE} @ONLY)
add_custom_command(
  OUTPUT ${packaging_dir}/vantelmor-client.1.gz
  COMMAND ${VANTELMOR_GZIP} -9nkf ${VANTELMOR_MAN_PAGE}
  DEPENDS ${VANTELMOR_MAN_PAGE}
  COMMENT "Compressing the manual page"
  VERBATIM)
add_custom_target(vantelmor_docs ALL DEPENDS ${packaging_dir}/changelog.gz
                                             ${packaging_dir}/vantelmor-client.1.gz)

install(FILES ${packaging_dir}/vantelmor-client.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# For users: the README of the release files and an example host entry.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/deb/copyright ${packaging_dir}/changelog.gz
              ${PROJECT_SOURCE_DIR}/packaging/README.md
              ${PROJECT_SOURCE_DIR}/packaging/mcp-host-entry.json
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The installed program without the compilers' .comment and .note sections
# (what Debian's own packaging tools strip); after the program's own install
# rule in src/server, which the install script runs first.
install(CODE "
  set(installed \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/vantelmor-client\")
  execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                          \"\${installed}\" COMMAND_ERROR_IS_FATAL ANY)")

# `cmake --build <dir> --target uninstall` removes what `cmake --install`
# put in place, as <dir>/install_manifest.txt lists it, and the folders it
# made for this program alone. The Debian package is made in a build
# directory of its own (the deb preset), whose install leaves this one's
# manifest alone.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt
          -P ${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake
  COMMENT "Removing the files cmake --install put in place"
  VERBATIM)

include(CPack)

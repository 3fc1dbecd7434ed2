# A Debian package of the server: `cpack -G DEB` in a build directory, after
# building. It holds the binary under /usr/bin, its manual page, and the
# copyright file and changelog Debian asks of every package; its run-time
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

# The manual page, made from the program's own --help and --version by
# help2man. The program only prints and exits on those options; the loopback
# URL in its environment makes sure nothing else could ever be reached.
find_program(VANTELMOR_HELP2MAN help2man)
set(docs_outputs ${packaging_dir}/changelog.gz)
if(VANTELMOR_HELP2MAN)
  add_custom_command(
    OUTPUT ${packaging_dir}/vantelmor-client.1 ${packaging_dir}/vantelmor-client.1.gz
    COMMAND ${CMAKE_COMMAND} -E env VANTELMOR_URL=http://127.0.0.1:9 LC_ALL=C.UTF-8
            SOURCE_DATE_EPOCH=${VANTELMOR_RELEASE_EPOCH}
            ${VANTELMOR_HELP2MAN} --no-info --section=1 --name=${VANTELMOR_SUMMARY}
            --output=${packaging_dir}/vantelmor-client.1 $<TARGET_FILE:vantelmor-client>
    COMMAND ${VANTELMOR_GZIP} -9nkf ${packaging_dir}/vantelmor-client.1
    DEPENDS vantelmor-client
    COMMENT "Making the manual page with help2man"
    VERBATIM)
  list(APPEND docs_outputs ${packaging_dir}/vantelmor-client.1.gz)
  install(FILES ${packaging_dir}/vantelmor-client.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "help2man not found: no manual page is built or installed "
                 "(scripts/install-deps.sh package installs it)")
endif()
add_custom_target(vantelmor_docs ALL DEPENDS ${docs_outputs})

install(FILES ${PROJECT_SOURCE_DIR}/packaging/deb/copyright ${packaging_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(CPack)

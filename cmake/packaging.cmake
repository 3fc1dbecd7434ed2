# A Debian package of the server: `cpack -G DEB` in a build directory, after
# building vantelmor-client. It holds the binary alone, under /usr/bin; its
# run-time dependencies are read off the binary by dpkg-shlibdeps, so they
# follow whatever libssl and libicu the build linked against.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantelmor-client)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vantelmor")
set(CPACK_PACKAGE_CONTACT "Vantelmor maintainers <maintainers@vantelmor.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "MCP server that lets an AI assistant consult the Vantelmor law-graph service")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "vantelmor-client speaks the Model Context Protocol (revision 2024-11-05) over standard\n"
    "input and output and offers four tools, verify, ask, attest and gaps, which it forwards\n"
    "as HTTPS requests to the service named by VANTELMOR_URL.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)

# Compiles src/tls/trust_anchors.pem into the TLS library as a byte
# array, so the roots the client trusts are part of the program and no file
# is read at run time. Run as a script (cmake -P) it writes the .cc itself.

if(CMAKE_SCRIPT_MODE_FILE)
  # Script mode: IN is the PEM file, OUT the .cc to write.
  file(READ "${IN}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR byte_count "${hex_length} / 2")
  # Sixteen bytes to a line keeps the generated file readable in a debugger.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
  file(WRITE "${OUT}.tmp"
    "// Generated from src/tls/trust_anchors.pem by cmake/trust_anchors.cmake.\n"
    "#include \"tls/trust_anchors.h\"\n\n"
    "namespace tls {\nnamespace {\n\n"
    "constexpr unsigned char pem_bytes[${byte_count}] = {\n    ${bytes}\n};\n\n"
    "}  // namespace\n\n"
    "std::string_view trust_anchors_pem() {\n"
    "  return {reinterpret_cast<const char*>(pem_bytes), sizeof pem_bytes};\n"
    "}\n\n"
    "}  // namespace tls\n")
  file(RENAME "${OUT}.tmp" "${OUT}")
  return()
endif()

set(trust_anchors_pem ${PROJECT_SOURCE_DIR}/src/tls/trust_anchors.pem)
set(trust_anchors_cc ${CMAKE_CURRENT_BINARY_DIR}/generated/trust_anchors.cc)
add_custom_command(
  OUTPUT ${trust_anchors_cc}
  COMMAND ${CMAKE_COMMAND} -DIN=${trust_anchors_pem} -DOUT=${trust_anchors_cc}
          -P ${PROJECT_SOURCE_DIR}/cmake/trust_anchors.cmake
  DEPENDS ${trust_anchors_pem} ${PROJECT_SOURCE_DIR}/cmake/trust_anchors.cmake
  COMMENT "Embedding the trust anchors"
  VERBATIM)
target_sources(vantelmor_tls PRIVATE ${trust_anchors_cc})

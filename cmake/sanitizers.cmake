add_library(vantelmor_sanitizers INTERFACE)
if(VANTELMOR_SANITIZE)
  list(JOIN VANTELMOR_SANITIZE "," sanitize_list)
  target_compile_options(vantelmor_sanitizers INTERFACE
    -fsanitize=${sanitize_list} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(vantelmor_sanitizers INTERFACE -fsanitize=${sanitize_list})
  # g++ 12 with the sanitizers on reports reads of uninitialized memory inside
  # std::variant that cannot happen (json::value's integer constructor, for
  # one). The warning stays on in every build without sanitizers.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(vantelmor_sanitizers INTERFACE -Wno-maybe-uninitialized)
  endif()
endif()

# Under the fuzz preset the libraries carry coverage instrumentation too, so
# that libFuzzer sees which paths of the parsers an input reaches; the fuzz
# targets themselves add -fsanitize=fuzzer for the driver.
if(VANTELMOR_FUZZ)
  target_compile_options(vantelmor_sanitizers INTERFACE -fsanitize=fuzzer-no-link)
endif()

add_library(vantelmor_sanitizers INTERFACE)
if(VANTELMOR_SANITIZE)
  list(JOIN VANTELMOR_SANITIZE "," sanitize_list)
  target_compile_options(vantelmor_sanitizers INTERFACE
    -fsanitize=${sanitize_list} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(vantelmor_sanitizers INTERFACE -fsanitize=${sanitize_list})
endif()

# Under the fuzz preset the libraries carry coverage instrumentation too, so
# that libFuzzer sees which paths of the parsers an input reaches; the fuzz
# targets themselves add -fsanitize=fuzzer for the driver.
if(VANTELMOR_FUZZ)
  target_compile_options(vantelmor_sanitizers INTERFACE -fsanitize=fuzzer-no-link)
endif()

add_library(vantelmor_sanitizers INTERFACE)
if(VANTELMOR_SANITIZE)
  list(JOIN VANTELMOR_SANITIZE "," sanitize_list)
  target_compile_options(vantelmor_sanitizers INTERFACE
    -fsanitize=${sanitize_list} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(vantelmor_sanitizers INTERFACE -fsanitize=${sanitize_list})
endif()

add_library(vantelmor_warnings INTERFACE)
target_compile_options(vantelmor_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wimplicit-fallthrough -Wnon-virtual-dtor)
if(VANTELMOR_WERROR)
  target_compile_options(vantelmor_warnings INTERFACE -Werror)
endif()

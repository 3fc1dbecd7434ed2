# What Debian builds its packages with, for the builds that ship (Release,
# without sanitizers): glibc's checked string and memory functions where a
# buffer's size is known (_FORTIFY_SOURCE=2), stack protectors, and a program
# whose relocations are all done at start and then made read-only
# (-z relro -z now).
if(NOT VANTELMOR_SANITIZE)
  add_compile_options("$<$<CONFIG:Release>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>"
                      "$<$<CONFIG:Release>:-fstack-protector-strong>")
  add_link_options("$<$<CONFIG:Release>:LINKER:-z,relro;LINKER:-z,now>")
endif()

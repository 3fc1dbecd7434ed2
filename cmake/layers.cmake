# The layers of src/, declared bottom-up, each with the layers it may use.
#
#   vantelmor_layer(<name> [USES <layer>...] [LIBS <library>...] SOURCES <file>...)
#
# makes the static library vantelmor_<name> from src/<name>/ and links it to
# the libraries of the layers in USES and to LIBS (outside libraries such as
# OpenSSL), both PUBLIC, since a user of a static library links what it needs.
# A layer may use only layers declared before it, so the order of the calls is
# the order of the layers and no cycle can be written. USES names every layer
# whose headers the layer includes: the layering test holds a file in
# src/<name>/ to its own layer and the layers named in its USES, not the layers
# those use in turn. The warning set is not passed on: src/CMakeLists.txt links
# it into every target built there, privately.
function(vantelmor_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "USES;LIBS;SOURCES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vantelmor_layer(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  get_property(declared GLOBAL PROPERTY vantelmor_layers)
  if(name IN_LIST declared)
    message(FATAL_ERROR "vantelmor_layer(${name}): declared twice")
  endif()
  foreach(used IN LISTS arg_USES)
    if(NOT used IN_LIST declared)
      message(FATAL_ERROR "vantelmor_layer(${name}): uses ${used}, which is not a layer "
                          "declared before it (declared so far: ${declared})")
    endif()
  endforeach()

  add_library(vantelmor_${name} STATIC ${arg_SOURCES})
  target_include_directories(vantelmor_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  list(TRANSFORM arg_USES PREPEND vantelmor_ OUTPUT_VARIABLE used_libraries)
  target_link_libraries(vantelmor_${name} PUBLIC ${used_libraries} ${arg_LIBS} vantelmor_sanitizers)

  set_property(GLOBAL APPEND PROPERTY vantelmor_layers ${name})
  set_property(GLOBAL PROPERTY vantelmor_layer_uses_${name} ${arg_USES})
endfunction()

# Writes the declared layers to `path`, one line each, bottom-up: the layer's
# name, then the layers it may use. The layering test reads this file.
function(vantelmor_write_layers path)
  get_property(layers GLOBAL PROPERTY vantelmor_layers)
  set(text "")
  foreach(layer IN LISTS layers)
    get_property(uses GLOBAL PROPERTY vantelmor_layer_uses_${layer})
    string(JOIN " " line ${layer} ${uses})
    string(APPEND text "${line}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${path} CONTENT "${text}")
endfunction()

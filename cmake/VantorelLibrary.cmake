# vantorel_add_library(NAME [SOURCES file...] [PUBLIC target...] [PRIVATE target...])
#
# One layer's (or one part's) static library, vantorel_NAME, with its alias vantorel::NAME and the
# source tree as its include root, so that every include names its path from the top
# ("platform/window/gui_runtime.h"). PUBLIC and PRIVATE are the libraries it links, as in
# target_link_libraries; the layer rules say which it may name.
function(vantorel_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(vantorel_${name} STATIC ${ARG_SOURCES})
  add_library(vantorel::${name} ALIAS vantorel_${name})
  target_include_directories(vantorel_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(vantorel_${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
endfunction()

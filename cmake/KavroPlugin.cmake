# kavro_add_plugin(<target> OUTPUT_NAME <name> EXPORTS <folder>
#                  [SOURCES <files...>] [LIBRARIES <libs...>])
# A loadable plug-in module of any format, named with no "lib" prefix
# (Kavro.so, Kavro.dll), exporting only the format's entry names: those listed
# in <folder>/exports.map (an ELF version script) and, for Windows,
# <folder>/exports.def. Linked with -z defs, so a missing symbol fails the
# build rather than a host's scan.
function(kavro_add_plugin target)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME;EXPORTS" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT ARG_OUTPUT_NAME OR NOT ARG_EXPORTS)
    message(FATAL_ERROR "kavro_add_plugin(${target}): OUTPUT_NAME and EXPORTS are required")
  endif()
  add_library(${target} MODULE ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME "${ARG_OUTPUT_NAME}")
  if(WIN32)
    target_sources(${target} PRIVATE ${ARG_EXPORTS}/exports.def)
  else()
    target_link_options(${target} PRIVATE
      "-Wl,--version-script=${ARG_EXPORTS}/exports.map" "-Wl,-z,defs")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ARG_EXPORTS}/exports.map)
  endif()
endfunction()

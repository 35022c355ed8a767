# Checks that a Linux plug-in module exports exactly VSTPluginMain and main,
# both as one function (same address), from nm's list of dynamic symbols.
# Usage: cmake -DNM=<nm> -DMODULE=<so> -P check_elf_exports.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/module_checks.cmake)

kavro_require(NM MODULE)
kavro_list_lines(lines ${NM} -D --defined-only ${MODULE})

set(exports "")
set(addresses "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([0-9a-fA-F]+) ([A-Za-z]) (.+)$")
    list(APPEND exports "${CMAKE_MATCH_3}")
    list(APPEND addresses "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(failures "")
kavro_check_entry_exports(failures "${exports}" "${addresses}")
kavro_report("${failures}" "  exports: ${exports}")

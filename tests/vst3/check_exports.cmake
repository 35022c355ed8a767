# Checks that the VST3 module exports exactly the names in EXPECTED (sorted),
# from nm's list of dynamic symbols: anything else could clash with a host's
# or another plug-in's.
# Usage: cmake -DNM=<nm> -DMODULE=<so> -DEXPECTED=<a;b;c> -P check_exports.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${NM} -D --defined-only ${MODULE}
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} -D ${MODULE} failed: ${err}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(exports "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.+)$")
    list(APPEND exports "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT exports)
message(STATUS "${MODULE}\n  exports: ${exports}")
if(NOT exports STREQUAL "${EXPECTED}")
  message(FATAL_ERROR "exports are [${exports}], expected exactly [${EXPECTED}]")
endif()

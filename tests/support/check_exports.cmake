# Checks that a plug-in module exports exactly the names in EXPECTED (sorted):
# anything else could clash with a host's or another plug-in's. Reads nm's
# dynamic symbols (Linux) or objdump's export table (Windows).
# Usage: cmake -DNM=<nm> | -DOBJDUMP=<objdump>  -DMODULE=<module> -DEXPECTED=<a;b;c>
#              -P check_exports.cmake
cmake_minimum_required(VERSION 3.25)
if(NM)
  execute_process(COMMAND ${NM} -D --defined-only ${MODULE}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_VARIABLE err)
  set(pattern "^[0-9a-fA-F]+ [A-Za-z] (.+)$")
else()
  execute_process(COMMAND ${OBJDUMP} -p ${MODULE}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_VARIABLE err)
  # The name pointer table's rows: "\t[   0] clap_entry".
  set(pattern "^\t\\[ *[0-9]+\\] ([A-Za-z_][A-Za-z0-9_@]*)$")
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "listing ${MODULE} failed: ${err}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(exports "")
foreach(line IN LISTS lines)
  if(line MATCHES "${pattern}")
    list(APPEND exports "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT exports)
message(STATUS "${MODULE}\n  exports: ${exports}")
if(NOT exports STREQUAL "${EXPECTED}")
  message(FATAL_ERROR "exports are [${exports}], expected exactly [${EXPECTED}]")
endif()

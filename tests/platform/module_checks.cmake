# What the export checks of the built plug-in module share, whatever tool
# lists its tables: included by check_elf_exports.cmake (nm) and
# check_pe_tables.cmake (objdump), each of which only parses its tool's output.

# kavro_require(<var>...): stops when a -D<var>= is missing.
macro(kavro_require)
  foreach(var ${ARGN})
    if(NOT ${var})
      message(FATAL_ERROR "${var} not set")
    endif()
  endforeach()
endmacro()

# kavro_list_lines(<out> <command>...): runs the listing tool and gives its
# output as a list of lines; stops when the tool fails.
function(kavro_list_lines out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed: ${err}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# kavro_check_entry_exports(<failures_var> <exports> <addresses>): the
# module must export exactly VSTPluginMain and main, both as one function (one
# address). Anything else exported could clash with a host's or another
# plug-in's. Appends what is wrong to the variable named <failures_var>.
function(kavro_check_entry_exports failures_var exports addresses)
  set(problems "${${failures_var}}")
  set(found ${exports})
  list(SORT found)
  if(NOT found STREQUAL "VSTPluginMain;main")
    string(APPEND problems "exports are [${found}], expected exactly [VSTPluginMain;main]\n")
  endif()
  set(distinct ${addresses})
  list(REMOVE_DUPLICATES distinct)
  list(LENGTH distinct count)
  if(NOT count EQUAL 1)
    string(APPEND problems "the exports lead to ${count} addresses [${distinct}], expected one\n")
  endif()
  set(${failures_var} "${problems}" PARENT_SCOPE)
endfunction()

# kavro_report(<problems> <summary>): prints what was seen, fails on findings.
function(kavro_report problems summary)
  message(STATUS "${MODULE}\n${summary}")
  if(NOT problems STREQUAL "")
    message(FATAL_ERROR "${problems}")
  endif()
endfunction()

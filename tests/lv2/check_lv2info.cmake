# Runs lv2info on the plug-in found through LV2_PATH and checks what it prints:
# the plug-in's name, class, author and latency port, its presets, and every
# port with its classes, symbol, name, range, default and properties.
# Usage: cmake -DLV2INFO=<program> -DLV2_PATH=<folders> -P check_lv2info.cmake
cmake_minimum_required(VERSION 3.25)

set(ENV{LV2_PATH} "${LV2_PATH}")
execute_process(COMMAND ${LV2INFO} urn:quorla:kavro
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lv2info failed (exit ${rc}): ${err}")
endif()

set(lv2 "http://lv2plug.in/ns/lv2core#")
set(props "http://lv2plug.in/ns/ext/port-props#")
set(groups "http://lv2plug.in/ns/ext/port-groups#")
# One entry per port, classes and properties sorted:
# index|classes|symbol|name|minimum|maximum|default|properties|designation
set(expected
  "0|${lv2}AudioPort,${lv2}InputPort|in_l|In Left|||||${groups}left"
  "1|${lv2}AudioPort,${lv2}InputPort|in_r|In Right|||||${groups}right"
  "2|${lv2}AudioPort,${lv2}OutputPort|out_l|Out Left|||||${groups}left"
  "3|${lv2}AudioPort,${lv2}OutputPort|out_r|Out Right|||||${groups}right"
  "4|${lv2}ControlPort,${lv2}InputPort|speed|Speed|0.000000|1.000000|1.000000||"
  "5|${lv2}ControlPort,${lv2}InputPort|length|Length|0.000000|1.000000|0.125000||"
  "6|${lv2}ControlPort,${lv2}OutputPort|latency|Latency|0.000000|257.000000||${props}notOnGUI,${lv2}connectionOptional,${lv2}integer,${lv2}reportsLatency|${lv2}latency")
set(expected_presets "Freeze;Half-Speed Stutter;Plain Short Delay;Slow Drift")

# Parse: "Port N:" opens a port; "Field: value" sets a field; a line of only
# an indented value (a URI: no blank after its colon) continues the last field (lv2info lists one URI a line).
string(REPLACE "\n" ";" lines "${out}")
set(ports "")
set(port "")
set(field "")
set(presets "")
macro(close_port)
  if(NOT port STREQUAL "")
    foreach(f Type Properties)
      list(SORT ${f})
      string(REPLACE ";" "," ${f} "${${f}}")
    endforeach()
    list(APPEND ports "${port}|${Type}|${Symbol}|${Name}|${Minimum}|${Maximum}|${Default}|${Properties}|${Designation}")
  endif()
  foreach(f Type Symbol Name Minimum Maximum Default Properties Designation Group)
    set(${f} "")
  endforeach()
endmacro()
foreach(line IN LISTS lines)
  if(line MATCHES "^\tPort ([0-9]+):$")
    close_port()
    set(port "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^\t([A-Za-z][A-Za-z ]*):([ \t].*)?$")
    set(field "${CMAKE_MATCH_1}")
    string(STRIP "${CMAKE_MATCH_2}" value)
    if(port STREQUAL "")
      set(plugin_${field} "${value}")
    elseif(NOT value STREQUAL "")
      list(APPEND ${field} "${value}")
    endif()
  elseif(line MATCHES "^\t\t([A-Za-z][A-Za-z ]*):([ \t].*)?$")
    set(field "${CMAKE_MATCH_1}")
    string(STRIP "${CMAKE_MATCH_2}" value)
    list(APPEND ${field} "${value}")
  elseif(line MATCHES "^[ \t]+([^ \t].*)$")
    if(port STREQUAL "" AND field STREQUAL "Presets")
      list(APPEND presets "${CMAKE_MATCH_1}")
    elseif(NOT port STREQUAL "")
      list(APPEND ${field} "${CMAKE_MATCH_1}")
    endif()
  endif()
endforeach()
close_port()
list(SORT presets)

set(failures "")
foreach(check "Name=Kavro" "Class=Delay Plugin" "Author=Quorla" "Has latency=yes, reported by port 6")
  string(REPLACE "=" ";" pair "${check}")
  list(GET pair 0 key)
  list(GET pair 1 want)
  if(NOT "${plugin_${key}}" STREQUAL "${want}")
    string(APPEND failures "${key}: \"${plugin_${key}}\", expected \"${want}\"\n")
  endif()
endforeach()
if(DEFINED "plugin_Required Features")
  string(APPEND failures "requires features: ${plugin_Required Features}\n")
endif()
if(NOT presets STREQUAL expected_presets)
  string(APPEND failures "presets [${presets}], expected [${expected_presets}]\n")
endif()
if(NOT ports STREQUAL expected)
  string(REPLACE ";" "\n  " got "${ports}")
  string(REPLACE ";" "\n  " want "${expected}")
  string(APPEND failures "ports:\n  ${got}\nexpected:\n  ${want}\n")
endif()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "lv2info lists the plug-in and its ports as intended")

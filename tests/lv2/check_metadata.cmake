# Validates the bundle's Turtle files against the LV2 schemas with
# sord_validate: every property and class used must be defined and every
# value must fit its range. Fails on any error it reports.
# Usage: cmake -DSORD_VALIDATE=<program> -DFILES=<ttl;...> -P check_metadata.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${SORD_VALIDATE} ${FILES}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
message(STATUS "${out}${err}")
if(NOT rc EQUAL 0 OR "${out}${err}" MATCHES "error:" OR NOT "${out}${err}" MATCHES "Found 0 errors")
  message(FATAL_ERROR "sord_validate found errors (exit ${rc})")
endif()

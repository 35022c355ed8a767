# How a cross build's test programs run on this machine. The toolchain file
# names the runner it wants in CMAKE_CROSSCOMPILING_EMULATOR (wine, qemu) and,
# where this machine may run its programs directly, sets
# KAVRO_TRY_NATIVE_RUN. A tiny program built with the target compiler is run
# through each in turn (native first); the first that prints the expected
# line becomes the runner. If none does, the tests are built and not run, and
# configure says so: CTest then lists a disabled placeholder instead of
# reporting tests that never ran.
if(NOT CMAKE_CROSSCOMPILING OR NOT KAVRO_BUILD_TESTS OR DEFINED KAVRO_TEST_RUNNER_CHECKED)
  return()
endif()
set(KAVRO_TEST_RUNNER_CHECKED TRUE)

set(_kavro_probe_expected "kavro-probe ${CMAKE_SIZEOF_VOID_P}")
set(_kavro_runners "")
if(KAVRO_TRY_NATIVE_RUN)
  # env runs the program directly; as an emulator entry it keeps the test
  # commands runnable wherever the tests are registered.
  list(APPEND _kavro_runners "/usr/bin/env")
endif()
if(CMAKE_CROSSCOMPILING_EMULATOR)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "|" _kavro_emulator)
  list(APPEND _kavro_runners "${_kavro_emulator}")
endif()

set(KAVRO_TEST_RUNNER "" CACHE STRING "How this build's test programs run (set by the configure check)" FORCE)
foreach(_kavro_runner IN LISTS _kavro_runners)
  string(REPLACE "|" ";" CMAKE_CROSSCOMPILING_EMULATOR "${_kavro_runner}")
  try_run(_kavro_probe_rc _kavro_probe_built
          SOURCES ${CMAKE_CURRENT_LIST_DIR}/probe/pointer_size.c
          COMPILE_OUTPUT_VARIABLE _kavro_probe_build_log
          RUN_OUTPUT_VARIABLE _kavro_probe_output)
  if(NOT _kavro_probe_built)
    message(FATAL_ERROR "cannot build a program with ${CMAKE_C_COMPILER}:\n${_kavro_probe_build_log}")
  endif()
  # try_run keeps its result in the cache; each runner is asked afresh.
  set(_kavro_rc "${_kavro_probe_rc}")
  unset(_kavro_probe_rc CACHE)
  if(_kavro_rc EQUAL 0 AND _kavro_probe_output MATCHES "${_kavro_probe_expected}")
    set(KAVRO_TEST_RUNNER "${CMAKE_CROSSCOMPILING_EMULATOR}" CACHE STRING "" FORCE)
    break()
  endif()
  string(STRIP "${_kavro_probe_output}" _kavro_probe_output)
  message(STATUS "Test runner '${CMAKE_CROSSCOMPILING_EMULATOR}' cannot run ${CMAKE_SYSTEM_PROCESSOR} programs here "
                 "(exit ${_kavro_rc}: ${_kavro_probe_output})")
endforeach()

if(KAVRO_TEST_RUNNER)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${KAVRO_TEST_RUNNER}")
  if(KAVRO_TEST_RUNNER STREQUAL "/usr/bin/env")
    message(STATUS "Tests run natively: this machine runs ${CMAKE_SYSTEM_PROCESSOR} programs")
  else()
    list(JOIN KAVRO_TEST_RUNNER " " _kavro_runner)
    message(STATUS "Tests run under: ${_kavro_runner}")
  endif()
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR "")
  message(WARNING "This machine cannot run ${CMAKE_SYSTEM_PROCESSOR} ${CMAKE_SYSTEM_NAME} programs: "
                  "the tests are built, NOT run.")
endif()

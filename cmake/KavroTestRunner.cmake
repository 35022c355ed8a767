# How a cross build's test programs run on this machine. The toolchain file
# names the runner it wants in CMAKE_CROSSCOMPILING_EMULATOR (wine, qemu) and,
# where this machine may run its programs directly, sets
# KAVRO_TRY_NATIVE_RUN. A tiny program built with the target compiler is run
# through each in turn (native first); the first that prints the expected
# line is kept in KAVRO_TEST_RUNNER, a list (program and arguments) of ours:
# CMake's own variable is left as the toolchain set it, and each test program
# is given the runner as its target property (kavro_add_test). If no runner
# works, KAVRO_TEST_RUNNER is empty, the tests are built and not run, and
# configure says so: CTest then lists a disabled placeholder instead of
# reporting tests that never ran.
if(NOT CMAKE_CROSSCOMPILING OR NOT KAVRO_BUILD_TESTS OR DEFINED KAVRO_TEST_RUNNER_CHECKED)
  return()
endif()
set(KAVRO_TEST_RUNNER_CHECKED TRUE)

# True when `runner` (a list) runs the probe program built for the target.
function(_kavro_runner_works runner result)
  # try_run runs the probe through this variable; set here, it stays local.
  set(CMAKE_CROSSCOMPILING_EMULATOR "${runner}")
  try_run(_kavro_probe_rc _kavro_probe_built
          SOURCES ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/probe/pointer_size.c
          COMPILE_OUTPUT_VARIABLE build_log
          RUN_OUTPUT_VARIABLE output)
  if(NOT _kavro_probe_built)
    message(FATAL_ERROR "cannot build a program with ${CMAKE_C_COMPILER}:\n${build_log}")
  endif()
  # try_run keeps its result in the cache; each runner is asked afresh.
  set(rc "${_kavro_probe_rc}")
  unset(_kavro_probe_rc CACHE)
  if(rc EQUAL 0 AND output MATCHES "kavro-probe ${CMAKE_SIZEOF_VOID_P}")
    set(${result} TRUE PARENT_SCOPE)
    return()
  endif()
  string(STRIP "${output}" output)
  list(JOIN runner " " shown)
  message(STATUS "Test runner '${shown}' cannot run ${CMAKE_SYSTEM_PROCESSOR} programs here "
                 "(exit ${rc}: ${output})")
  set(${result} FALSE PARENT_SCOPE)
endfunction()

# env runs the program directly; as a runner it keeps the test commands
# runnable wherever the tests are registered.
set(_kavro_runner_native /usr/bin/env)
set(_kavro_runner_toolchain ${CMAKE_CROSSCOMPILING_EMULATOR})
set(_kavro_runner_names "")
if(KAVRO_TRY_NATIVE_RUN)
  list(APPEND _kavro_runner_names native)
endif()
if(CMAKE_CROSSCOMPILING_EMULATOR)
  list(APPEND _kavro_runner_names toolchain)
endif()

set(KAVRO_TEST_RUNNER "" CACHE STRING "How this build's test programs run (set by the configure check)" FORCE)
foreach(_kavro_name IN LISTS _kavro_runner_names)
  _kavro_runner_works("${_kavro_runner_${_kavro_name}}" _kavro_works)
  if(_kavro_works)
    set(KAVRO_TEST_RUNNER "${_kavro_runner_${_kavro_name}}" CACHE STRING "" FORCE)
    break()
  endif()
endforeach()

if(KAVRO_TEST_RUNNER STREQUAL "/usr/bin/env")
  message(STATUS "Tests run natively: this machine runs ${CMAKE_SYSTEM_PROCESSOR} programs")
elseif(KAVRO_TEST_RUNNER)
  list(JOIN KAVRO_TEST_RUNNER " " _kavro_shown)
  message(STATUS "Tests run under: ${_kavro_shown}")
else()
  message(WARNING "This machine cannot run ${CMAKE_SYSTEM_PROCESSOR} ${CMAKE_SYSTEM_NAME} programs: "
                  "the tests are built, NOT run.")
endif()

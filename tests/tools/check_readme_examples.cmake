# Runs the README's kavro-render examples, in order and as written, in an
# empty folder: the block after the renderer's heading is taken verbatim, so
# an example that stops working (or one that needs a file an earlier line
# left behind) fails here.
# Takes README, RENDER (the built tool), SCRATCH (a folder to use), LV2_PATH
# and VST3_PATH (where the examples' LV2 URI and VST3 bundle are found).
file(READ ${README} text)
string(FIND "${text}" "## Rendering files" heading)
if(heading EQUAL -1)
  message(FATAL_ERROR "the README has no renderer section")
endif()
string(SUBSTRING "${text}" ${heading} -1 section)
string(FIND "${section}" "```sh\n" open)
if(open EQUAL -1)
  message(FATAL_ERROR "the renderer section has no sh block")
endif()
math(EXPR start "${open} + 6")
string(SUBSTRING "${section}" ${start} -1 block)
string(FIND "${block}" "```" close)
string(SUBSTRING "${block}" 0 ${close} block)
string(FIND "${block}" "kavro-render" first)
if(first EQUAL -1)
  message(FATAL_ERROR "the examples block runs no kavro-render:\n${block}")
endif()

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
file(WRITE ${SCRATCH}/examples.sh "set -ex\n${block}")
get_filename_component(tool_dir ${RENDER} DIRECTORY)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "PATH=${tool_dir}:$ENV{PATH}" "LV2_PATH=${LV2_PATH}"
          "VST3_PATH=${VST3_PATH}"
          sh examples.sh
  WORKING_DIRECTORY ${SCRATCH}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the README's examples stop (status ${status}):\n${err}")
endif()
file(REMOVE_RECURSE ${SCRATCH})

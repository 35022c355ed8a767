# Installs the clap component into a scratch prefix: exactly Kavro.clap must
# land in the folder KAVRO_CLAP_INSTALL_DIR names, and still export clap_entry.
# Usage: cmake -DBUILD_DIR=<build> -DSCRATCH=<folder> -DCLAP_DIR=<install dir, relative>
#              -DNM=<nm> -P check_install.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${SCRATCH})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --component clap --prefix ${SCRATCH}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed: ${err}")
endif()
file(GLOB_RECURSE installed RELATIVE ${SCRATCH} ${SCRATCH}/*)
set(expected "${CLAP_DIR}/Kavro.clap")
if(NOT installed STREQUAL expected)
  file(REMOVE_RECURSE ${SCRATCH})
  message(FATAL_ERROR "installed [${installed}], expected [${expected}]")
endif()
execute_process(COMMAND ${NM} -D --defined-only ${SCRATCH}/${expected}
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${SCRATCH})
if(NOT rc EQUAL 0 OR NOT listing MATCHES " clap_entry\n")
  message(FATAL_ERROR "the installed module does not export clap_entry: [${listing}]")
endif()

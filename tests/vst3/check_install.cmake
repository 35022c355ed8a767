# Installs the vst3 component into a scratch prefix: the bundle must land
# whole where KAVRO_VST3_INSTALL_DIR says, laid out as VST3 hosts look it up.
# Usage: cmake -DBUILD_DIR=<build> -DSCRATCH=<folder> -DVST3_DIR=<install dir, relative>
#              -DARCH=<bundle architecture folder> -P check_install.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${SCRATCH})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --component vst3 --prefix ${SCRATCH}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed: ${err}")
endif()
set(folder ${SCRATCH}/${VST3_DIR})
file(GLOB_RECURSE installed RELATIVE ${folder} ${folder}/*)
file(REMOVE_RECURSE ${SCRATCH})
set(expected "Kavro.vst3/Contents/${ARCH}/Kavro.so")
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed [${installed}] in ${folder}, expected [${expected}]")
endif()

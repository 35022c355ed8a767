# Installs the lv2 component into a scratch prefix and asks lv2ls, pointed at
# the installed LV2 folder only, for the plug-in: the bundle must land whole
# where KAVRO_LV2_INSTALL_DIR says, and load from there.
# Usage: cmake -DBUILD_DIR=<build> -DSCRATCH=<folder> -DLV2_DIR=<install dir, relative>
#              -DLV2LS=<program> -P check_install.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${SCRATCH})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --component lv2 --prefix ${SCRATCH}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed: ${err}")
endif()
set(folder ${SCRATCH}/${LV2_DIR})
file(GLOB_RECURSE installed RELATIVE ${folder} ${folder}/*)
list(SORT installed)
set(expected "Kavro.lv2/Kavro.so;Kavro.lv2/kavro.ttl;Kavro.lv2/manifest.ttl;Kavro.lv2/presets.ttl")
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed [${installed}] in ${folder}, expected [${expected}]")
endif()
set(ENV{LV2_PATH} ${folder})
execute_process(COMMAND ${LV2LS} OUTPUT_VARIABLE listed RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${SCRATCH})
if(NOT rc EQUAL 0 OR NOT listed MATCHES "(^|\n)urn:quorla:kavro\n")
  message(FATAL_ERROR "lv2ls on the installed folder lists [${listed}]")
endif()

# kavro_travesty: the pure C VST3 interface headers of Debian's dpf-source,
# and nothing else of that package (it also holds code our rules keep out).
# The folder is exposed through a link of our own, so sources include
# <travesty/component.h> and no other folder of the package is on the path.
include_guard(GLOBAL)

find_path(KAVRO_TRAVESTY_DIR audio_processor.h
          PATHS /usr/share/dpf/distrho/src/travesty NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT KAVRO_TRAVESTY_DIR)
  message(FATAL_ERROR "the VST3 interface headers are missing: install dpf-source "
                      "(scripts/deps.sh build)")
endif()
set(_kavro_travesty_include ${PROJECT_BINARY_DIR}/travesty-include)
file(MAKE_DIRECTORY ${_kavro_travesty_include})
file(CREATE_LINK ${KAVRO_TRAVESTY_DIR} ${_kavro_travesty_include}/travesty SYMBOLIC)

add_library(kavro_travesty INTERFACE)
target_include_directories(kavro_travesty SYSTEM INTERFACE ${_kavro_travesty_include})

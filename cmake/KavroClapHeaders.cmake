# kavro_clap_headers: the CLAP 1.x interface headers, as <clap/...>, from
# Debian's dpf-source. That package also holds a plug-in framework; only its
# clap/ folder is copied into the build tree and put on the include path, so
# nothing else of it can be included by accident. The headers include each
# other by relative paths ("../plugin.h", "private/macros.h"), which the copy
# keeps. CLAP 1.x is ABI-stable: what these declare, every CLAP 1.x host loads.
set(KAVRO_CLAP_HEADERS_SOURCE /usr/share/dpf/distrho/src/clap
    CACHE PATH "The CLAP headers' folder (Debian: dpf-source)")
if(NOT EXISTS ${KAVRO_CLAP_HEADERS_SOURCE}/plugin.h)
  message(FATAL_ERROR "CLAP headers not found in ${KAVRO_CLAP_HEADERS_SOURCE}: "
                      "install them with `scripts/deps.sh build` (package dpf-source), "
                      "or configure with -DKAVRO_BUILD_CLAP=OFF")
endif()

set(_kavro_clap_include ${PROJECT_BINARY_DIR}/clap-headers)
file(REMOVE_RECURSE ${_kavro_clap_include})
file(COPY ${KAVRO_CLAP_HEADERS_SOURCE}/ DESTINATION ${_kavro_clap_include}/clap
     FILES_MATCHING PATTERN "*.h")

add_library(kavro_clap_headers INTERFACE)
# SYSTEM: their style is not ours to warn about.
target_include_directories(kavro_clap_headers SYSTEM INTERFACE ${_kavro_clap_include})

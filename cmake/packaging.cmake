# Install rules and packages: a .deb on Linux, a zip per Windows DLL.

include(GNUInstallDirs)

# Hosts scan fixed folders (~/.vst, /usr/local/lib/vst, /usr/lib/vst, or what
# VST_PATH / LXVST_PATH name), never the multiarch library folder, so the
# plug-in folder is set apart from CMAKE_INSTALL_LIBDIR. A zip holds the DLL
# at its top, ready to unpack into the host's plug-in folder.
if(WIN32)
  set(_kavro_vst_dir_default ".")
else()
  set(_kavro_vst_dir_default "lib/vst")
endif()
set(KAVRO_VST_INSTALL_DIR "${_kavro_vst_dir_default}"
    CACHE STRING "Plug-in folder: relative to the install prefix, or absolute (e.g. ~/.vst expanded)")

if(TARGET Kavro)
  install(TARGETS Kavro LIBRARY DESTINATION ${KAVRO_VST_INSTALL_DIR} COMPONENT plugin)
endif()
if(TARGET kavro-render)
  install(TARGETS kavro-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT renderer)
endif()

# The license: beside the DLL in a zip, followed by the notices of the
# interface headers the CLAP and VST3 editions are built with; elsewhere in the
# package's doc folder as a machine-readable copyright file, with the Debian
# changelog.
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" _kavro_license)
string(STRIP "${_kavro_license}" _kavro_license)
file(READ "${PROJECT_SOURCE_DIR}/cmake/third_party_notices.txt" _kavro_notices)
if(WIN32)
  file(WRITE "${PROJECT_BINARY_DIR}/LICENSE.txt" "${_kavro_license}\n\n\n${_kavro_notices}")
  install(FILES "${PROJECT_BINARY_DIR}/LICENSE.txt" DESTINATION . COMPONENT doc)
else()
  set(_kavro_docdir "${CMAKE_INSTALL_DATAROOTDIR}/doc/kavro")
  # A license text as the continuation lines of a copyright field: each starts
  # with a space, and an empty line becomes " .".
  function(_kavro_copyright_text text result)
    string(REGEX REPLACE "\n\n" "\n.\n" text "${text}")
    string(REPLACE "\n" "\n " text "${text}")
    set(${result} "${text}" PARENT_SCOPE)
  endfunction()
  _kavro_copyright_text("${_kavro_license}" _kavro_expat)
  # The ISC notice of the VST3 interface headers: the notices file's last two
  # paragraphs.
  string(FIND "${_kavro_notices}" "Permission to use" _kavro_isc_start)
  string(SUBSTRING "${_kavro_notices}" ${_kavro_isc_start} -1 _kavro_isc)
  string(STRIP "${_kavro_isc}" _kavro_isc)
  _kavro_copyright_text("${_kavro_isc}" _kavro_isc)
  # The CLAP headers (MIT) are compiled into the CLAP edition and the renderer,
  # the travesty headers (ISC) into the VST3 edition and the renderer.
  set(_kavro_copyright "2026 the Kavro developers")
  if(KAVRO_BUILD_CLAP)
    string(APPEND _kavro_copyright "\n 2021 Alexandre BIQUE (the CLAP interface headers)")
  endif()
  string(APPEND _kavro_copyright
         "\n 2021-2022 Filipe Coelho <falktx@falktx.com> (travesty, the VST3 interface headers)")
  file(WRITE "${PROJECT_BINARY_DIR}/deb/copyright"
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Name: Kavro\n\n"
       "Files: *\n"
       "Copyright: ${_kavro_copyright}\n"
       "License: Expat and ISC\n\n"
       "License: Expat\n ${_kavro_expat}\n\n"
       "License: ISC\n ${_kavro_isc}\n")
  # The changelog's newest entry must name the version being packaged.
  file(STRINGS "${PROJECT_SOURCE_DIR}/cmake/deb/changelog" _kavro_changelog_head LIMIT_COUNT 1)
  if(NOT _kavro_changelog_head MATCHES "^kavro \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "cmake/deb/changelog: add an entry for version ${PROJECT_VERSION}")
  endif()
  execute_process(COMMAND gzip -9nc "${PROJECT_SOURCE_DIR}/cmake/deb/changelog"
                  OUTPUT_FILE "${PROJECT_BINARY_DIR}/deb/changelog.gz" COMMAND_ERROR_IS_FATAL ANY)
  install(FILES "${PROJECT_BINARY_DIR}/deb/copyright" "${PROJECT_BINARY_DIR}/deb/changelog.gz"
          DESTINATION ${_kavro_docdir} COMPONENT doc)
  # Lintian overrides, one reason per override, if the package needs any.
  if(EXISTS "${PROJECT_SOURCE_DIR}/cmake/deb/lintian-overrides")
    install(FILES "${PROJECT_SOURCE_DIR}/cmake/deb/lintian-overrides"
            DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides" RENAME kavro COMPONENT doc)
  endif()
endif()

set(CPACK_PACKAGE_NAME kavro)
set(CPACK_PACKAGE_VENDOR "Quorla")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION} (VST 2.4 interface)")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  # The 32-bit DLL is the primary Windows build; the names keep the two apart.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_PACKAGE_FILE_NAME "Kavro-${PROJECT_VERSION}-win32")
  else()
    set(CPACK_PACKAGE_FILE_NAME "Kavro-${PROJECT_VERSION}-win64")
  endif()
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quorla <kavro@quorla.invalid>")
  # The summary above is the first line; this is the extended description
  # (lines of at most 80 characters, each starting with a space in control).
  string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
         "Kavro records a stereo signal and plays it back at a variable speed: slower\n"
         "playback lowers pitch and tempo together, with a gritty, aliased character,\n"
         "and the replay keeps jumping back to catch up with the live input at zero\n"
         "crossings, which gives stuttering, tape-like textures. At full speed it is\n"
         "a short clean delay.\n"
         ".\n"
         "This package holds the plug-in in four editions that sound the same:\n"
         "Kavro.so in /usr/lib/vst for audio hosts that load VST 2.4 plug-ins,\n"
         "Kavro.lv2 in /usr/lib/lv2 for hosts that load LV2 plug-ins and\n"
         "Kavro.clap in /usr/lib/clap for hosts that load CLAP plug-ins,\n"
         "Kavro.vst3 in /usr/lib/vst3 for hosts that load VST3 plug-ins; and\n"
         "kavro-render, a command-line tool that runs audio files through any of them.")
  # Depends (libc6, libstdc++6, libsndfile1, ...) come from the binaries.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # No ldconfig calls: nothing links against a plug-in.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
  list(APPEND CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/deb/drop_ldconfig.cmake")
endif()

include(CPack)

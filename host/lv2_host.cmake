# kavro_host_lv2: the host library's LV2 side, through lilv. Built where the
# target's lilv is found (not in the 32-bit or Windows builds).
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(LILV QUIET IMPORTED_TARGET lilv-0)
endif()
if(TARGET PkgConfig::LILV)
  add_library(kavro_host_lv2 STATIC ${CMAKE_CURRENT_LIST_DIR}/lv2_host.cpp)
  target_include_directories(kavro_host_lv2 PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(kavro_host_lv2 PUBLIC PkgConfig::LILV)
endif()

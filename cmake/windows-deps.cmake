# Points a mingw-w64 cross build (cmake/mingw-w64.cmake includes this file) at
# the prefix that scripts/windows-deps.sh prints, so the usual calls find the
# static Windows libraries there:
#   find_package(CURL)              CURL::libcurl (carries CURL_STATICLIB)
#   find_package(ZLIB)              ZLIB::ZLIB (libz-mingw-w64-dev's libz.a)
#   find_package(GTest)             GTest::gtest, GTest::gtest_main, GTest::gmock
#   find_package(nlohmann_json 3)   nlohmann_json::nlohmann_json
#   find_package(re2 CONFIG)        re2::re2
#   pkg_check_modules(.. re2)       RE2 through pkg-config
#   pkg_check_modules(.. cpp-httplib)  httplib.h, header-only
if(NOT IS_DIRECTORY "${LANVELA_WINDOWS_DEPS}/include")
  message(FATAL_ERROR "LANVELA_WINDOWS_DEPS=${LANVELA_WINDOWS_DEPS} is not a prefix made by scripts/windows-deps.sh")
endif()

# try_compile projects read this file again and need the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LANVELA_WINDOWS_DEPS)

# A build folder given a new prefix (new Debian versions) must not go on
# using what it found in the old one.
if(NOT "$CACHE{LANVELA_WINDOWS_DEPS_USED}" STREQUAL "${LANVELA_WINDOWS_DEPS}")
  get_cmake_property(_lanvela_cached CACHE_VARIABLES)
  foreach(_lanvela_var IN LISTS _lanvela_cached)
    if(_lanvela_var MATCHES "^(CURL|GTest|re2|nlohmann_json)_DIR$|^__pkg_config_checked_|^pkgcfg_lib_")
      unset(${_lanvela_var} CACHE)
    endif()
  endforeach()
endif()
set(LANVELA_WINDOWS_DEPS_USED "${LANVELA_WINDOWS_DEPS}" CACHE INTERNAL "prefix the cached results come from")

list(APPEND CMAKE_FIND_ROOT_PATH "${LANVELA_WINDOWS_DEPS}")
list(APPEND CMAKE_PREFIX_PATH "${LANVELA_WINDOWS_DEPS}")

# The mingw zlib package has an import library (libz.dll.a) too, which
# FindZLIB would prefer; the executable must not need zlib1.dll.
set(ZLIB_INCLUDE_DIR "/usr/${LANVELA_MINGW_PREFIX}/include" CACHE PATH "zlib headers for Windows")
set(ZLIB_LIBRARY "/usr/${LANVELA_MINGW_PREFIX}/lib/libz.a" CACHE FILEPATH "static zlib for Windows")

# pkg-config sees only the prefix's .pc files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "${LANVELA_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")


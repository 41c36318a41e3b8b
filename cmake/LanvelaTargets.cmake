# The build's warnings and sanitizers live on one interface target that
# every target of the project links privately; nothing is set globally.
add_library(lanvela_options INTERFACE)
target_compile_options(lanvela_options INTERFACE
  -Wall -Wextra -Wshadow -Wnon-virtual-dtor
  $<$<BOOL:${LANVELA_WERROR}>:-Werror>)
if(LANVELA_SANITIZE)
  target_compile_options(lanvela_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(lanvela_options INTERFACE -fsanitize=address,undefined)
endif()
if(LANVELA_FUZZ)
  # Coverage for libFuzzer in every library the fuzz targets link.
  target_compile_options(lanvela_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

# lanvela_library(<name> SOURCES <files...> [PUBLIC <deps...>] [PRIVATE <deps...>])
# One static library per folder; its headers are included as "folder/file.h".
function(lanvela_library name)
  cmake_parse_arguments(L "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_PUBLIC} PRIVATE lanvela_options ${L_PRIVATE})
endfunction()

# lanvela_executable(<name> SOURCES <files...> LIBS <targets...>)
function(lanvela_executable name)
  cmake_parse_arguments(E "EXCLUDE_FROM_ALL" "" "SOURCES;LIBS" ${ARGN})
  if(E_EXCLUDE_FROM_ALL)
    add_executable(${name} EXCLUDE_FROM_ALL ${E_SOURCES})
  else()
    add_executable(${name} ${E_SOURCES})
  endif()
  target_link_libraries(${name} PRIVATE lanvela_options ${E_LIBS})
endfunction()

# lanvela_fuzz(<name> SOURCES <files...> LIBS <targets...>)
# A libFuzzer target; defined only in a clang build with LANVELA_FUZZ.
function(lanvela_fuzz name)
  if(NOT LANVELA_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE lanvela_options ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()

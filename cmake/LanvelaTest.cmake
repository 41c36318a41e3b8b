# lanvela_test(<name> [NETNS] SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable registered with CTest under its own name. With
# NETNS it runs inside the network namespace of scripts/netns-run.sh.
function(lanvela_test name)
  cmake_parse_arguments(T "NETNS" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE lanvela_options ${T_LIBS} GTest::gtest GTest::gtest_main)
  if(T_NETNS)
    add_test(NAME ${name}
      COMMAND ${CMAKE_SOURCE_DIR}/scripts/netns-run.sh $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
endfunction()

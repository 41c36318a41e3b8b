# lanvela_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable registered with CTest under its own name.
function(lanvela_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
endfunction()

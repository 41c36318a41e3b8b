# lanvela_test(<name> [NETNS] [POSIX] SOURCES <files...> LIBS <targets...>
#              [DEFINITIONS <NAME=value...>] [POSIX_CASES <Suite.Case...>]
#              [LAB <program>])
# One GoogleTest executable registered with CTest under its own name. With
# NETNS it runs inside the network namespace of scripts/netns-run.sh; with
# LAB too, started there by the lab program (which makes the lab, runs its
# arguments as the command and takes the lab down).
#
# The Windows build runs its tests under Wine (scripts/wine-run.sh, the
# emulator). A POSIX test (one that needs the POSIX interfaces or Linux
# programs) is not built there; POSIX_CASES names the cases of a test that
# are left out there for the same reason.
if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(LANVELA_WINE_RUN ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh --prefix ${CMAKE_BINARY_DIR}/wine)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LANVELA_WINE_RUN})
endif()

function(lanvela_test name)
  cmake_parse_arguments(T "NETNS;POSIX" "LAB" "SOURCES;LIBS;DEFINITIONS;POSIX_CASES" ${ARGN})
  if(T_POSIX AND WIN32)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE lanvela_options ${T_LIBS} GTest::gtest GTest::gtest_main)
  if(T_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${T_DEFINITIONS})
  endif()
  set(args "")
  if(WIN32 AND T_POSIX_CASES)
    list(JOIN T_POSIX_CASES ":" cases)
    set(args "--gtest_filter=-${cases}")
  endif()
  if(T_NETNS AND CMAKE_CROSSCOMPILING)
    # A wineserver of its own, started inside the namespace: Wine's sockets
    # are the server's.
    add_test(NAME ${name}
      COMMAND ${CMAKE_SOURCE_DIR}/scripts/netns-run.sh ${T_LAB} ${LANVELA_WINE_RUN}
              --own-server $<TARGET_FILE:${name}> ${args})
  elseif(T_NETNS)
    add_test(NAME ${name}
      COMMAND ${CMAKE_SOURCE_DIR}/scripts/netns-run.sh ${T_LAB} $<TARGET_FILE:${name}> ${args})
  else()
    add_test(NAME ${name} COMMAND ${name} ${args})
  endif()
endfunction()

# cmake -DJOIN=<JoinPage.cmake> -DWORK=<scratch folder> -P join_test.cmake
# Cases of the page join: the bytes of a joined page, and the failures that
# stop the build with a message naming the page, line and fragment.
file(REMOVE_RECURSE "${WORK}")
file(WRITE "${WORK}/a.css" "a { color: red; }\n")
file(WRITE "${WORK}/b.js" "const b = 1;")  # no final newline
file(WRITE "${WORK}/nested.css" "/* @include a.css */\n")

# join_case(<name> <page text> <expected page, or ERROR <regular expression>>)
function(join_case name page)
  file(WRITE "${WORK}/${name}.html" "${page}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} "-DIN=${WORK}/${name}.html" "-DOUT=${WORK}/${name}.out" -P ${JOIN}
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(ARGV2 STREQUAL "ERROR")
    if(rc EQUAL 0 OR NOT err MATCHES "${ARGV3}")
      message(SEND_ERROR "${name}: wanted a failure matching '${ARGV3}', got ${rc}: ${err}")
    elseif(EXISTS "${WORK}/${name}.out")
      message(SEND_ERROR "${name}: a failed join wrote ${name}.out")
    endif()
    return()
  endif()
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "${name}: failed: ${err}")
    return()
  endif()
  file(READ "${WORK}/${name}.out" got)
  if(NOT got STREQUAL ARGV2)
    message(SEND_ERROR "${name}: joined page differs\n--- got\n${got}\n--- wanted\n${ARGV2}")
  endif()
endfunction()

join_case(both_kinds
  "<style>\n/* @include a.css */\np { }\n</style>\n<script>\n  // @include b.js \t\nrun();\n</script>\n"
  "<style>\na { color: red; }\np { }\n</style>\n<script>\nconst b = 1;\nrun();\n</script>\n")
join_case(twice_and_last_line
  "/* @include a.css */\n/* @include a.css */"
  "a { color: red; }\na { color: red; }\n")
join_case(no_marker "x;y [z]\n\n" "x;y [z]\n\n")
join_case(missing "<style>\n/* @include gone.css */\n</style>\n"
  ERROR "missing.html:2: the marker names gone.css, which is not in")
join_case(not_alone "p { } /* @include a.css */\n"
  ERROR "not_alone.html:1: \"@include\" outside a marker line")
join_case(wrong_kind "// @include a.css\n"
  ERROR "wrong_kind.html:1: \"@include\" outside a marker line")
join_case(outside_folder "/* @include ../a.css */\n"
  ERROR "outside_folder.html:1: \"@include\" outside a marker line")
join_case(nested "/* @include nested.css */\n"
  ERROR "nested.css: a fragment does not include others")

# cmake -DIN=<page.html> -DOUT=<joined.html> -P JoinPage.cmake
# Writes the page with each marker line replaced by the named fragment, a
# file in the page's folder. A marker is a line of its own:
#   /* @include NAME.css */      (inside <style>)
#   // @include NAME.js          (inside <script>)
# with optional blanks around it. The fragment's bytes stand in place of the
# marker line; a fragment not ending in a newline gets one. Fragments do not
# include others. A missing fragment, or "@include" anywhere else, fails.
get_filename_component(dir "${IN}" DIRECTORY)
get_filename_component(page "${IN}" NAME)
file(READ "${IN}" rest)
set(marker "^[ \t]*(/\\* @include ([A-Za-z0-9_-]+\\.css) \\*/|// @include ([A-Za-z0-9_-]+\\.js))[ \t]*$")
set(out "")
set(line_no 1)
# Lines are taken one at a time with string(FIND): the text is full of
# semicolons, which CMake lists would split on.
while(NOT rest STREQUAL "")
  string(FIND "${rest}" "\n" end)
  if(end EQUAL -1)
    set(line "${rest}")
    set(rest "")
    set(nl "")
  else()
    string(SUBSTRING "${rest}" 0 ${end} line)
    math(EXPR next "${end} + 1")
    string(SUBSTRING "${rest}" ${next} -1 rest)
    set(nl "\n")
  endif()
  string(FIND "${line}" "@include" at)
  if(at EQUAL -1)
    string(APPEND out "${line}${nl}")
  elseif(line MATCHES "${marker}")
    set(name "${CMAKE_MATCH_2}${CMAKE_MATCH_3}")
    if(NOT EXISTS "${dir}/${name}")
      message(FATAL_ERROR "${page}:${line_no}: the marker names ${name}, which is not in ${dir}")
    endif()
    file(READ "${dir}/${name}" fragment)
    string(FIND "${fragment}" "@include" nested)
    if(NOT nested EQUAL -1)
      message(FATAL_ERROR "${name}: a fragment does not include others")
    endif()
    if(NOT fragment MATCHES "\n$")
      string(APPEND fragment "\n")
    endif()
    string(APPEND out "${fragment}")
  else()
    message(FATAL_ERROR "${page}:${line_no}: \"@include\" outside a marker line "
      "(a line of its own: /* @include NAME.css */ or // @include NAME.js)")
  endif()
  math(EXPR line_no "${line_no} + 1")
endwhile()
# Written even when unchanged, so that the step is not run again on every build.
file(WRITE "${OUT}" "${out}")

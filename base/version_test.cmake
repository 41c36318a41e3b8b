# cmake -DVERSION_SCRIPT=<Version.cmake> -DGIT=<git> -DWORK=<scratch folder> -P version_test.cmake
# Cases of the version and build date: the VERSION file alone, a git work
# tree without a tag, with a tag, past it, with changes, a tag that is no
# version, a checkout inside someone else's repository, SOURCE_DATE_EPOCH,
# and the failures that stop the build.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(ENV{HOME} "${WORK}")
set(ENV{GIT_CONFIG_NOSYSTEM} 1)
set(ENV{GIT_AUTHOR_NAME} t)
set(ENV{GIT_AUTHOR_EMAIL} t@example.invalid)
set(ENV{GIT_COMMITTER_NAME} t)
set(ENV{GIT_COMMITTER_EMAIL} t@example.invalid)
unset(ENV{SOURCE_DATE_EPOCH})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN}: ${out}")
  endif()
endfunction()

# A source folder holding VERSION with the given text, its mtime at epoch.
function(source dir text epoch)
  file(MAKE_DIRECTORY "${dir}")
  file(WRITE "${dir}/VERSION" "${text}")
  run(touch -d "@${epoch}" "${dir}/VERSION")
endfunction()

function(commit dir epoch)
  set(ENV{GIT_COMMITTER_DATE} "@${epoch} +0000")
  set(ENV{GIT_AUTHOR_DATE} "@${epoch} +0000")
  run("${GIT}" -C "${dir}" add -A)
  run("${GIT}" -C "${dir}" commit -q -m "at ${epoch}")
endfunction()

# version_case(<name> <dir> <git or ""> <version regex> <numbers> <date> <epoch>)
function(version_case name dir git version numbers date epoch)
  set(out "${WORK}/${name}.h")
  execute_process(
    COMMAND ${CMAKE_COMMAND} "-DSOURCE=${dir}" "-DOUT=${out}" "-DGIT=${git}" -P ${VERSION_SCRIPT}
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "${name}: failed: ${err}")
    return()
  endif()
  file(READ "${out}" got)
  set(want_tail "#define LANVELA_VERSION_NUMBERS ${numbers}\n#define LANVELA_BUILD_DATE \"${date}\"\n#define LANVELA_BUILD_EPOCH ${epoch}\n")
  if(NOT got MATCHES "\n#define LANVELA_VERSION \"(${version})\"\n"
     OR NOT CMAKE_MATCH_1 MATCHES "^${version}$")
    message(SEND_ERROR "${name}: wanted the version ${version}, got\n${got}")
  endif()
  string(FIND "${got}" "${want_tail}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "${name}: wanted\n${want_tail}got\n${got}")
  endif()
endfunction()

# version_error(<name> <dir> <error regex>)
function(version_error name dir pattern)
  set(out "${WORK}/${name}.h")
  execute_process(
    COMMAND ${CMAKE_COMMAND} "-DSOURCE=${dir}" "-DOUT=${out}" "-DGIT=${GIT}" -P ${VERSION_SCRIPT}
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  # CMake wraps long messages.
  string(REGEX REPLACE "[ \t\n]+" " " err "${err}")
  if(rc EQUAL 0 OR NOT err MATCHES "${pattern}")
    message(SEND_ERROR "${name}: wanted a failure matching '${pattern}', got ${rc}: ${err}")
  elseif(EXISTS "${out}")
    message(SEND_ERROR "${name}: a failed run wrote ${out}")
  endif()
endfunction()

# 2024-02-29 12:00:00 UTC and 2025-01-01 00:00:00 UTC.
set(leap 1709208000)
set(newyear 1735689600)

set(plain "${WORK}/plain")
source("${plain}" "1.1.0\n" ${leap})
version_case(file_alone "${plain}" "" "1\\.1\\.0" "1,1,0,0" "2024-02-29" ${leap})
version_case(file_no_git_repo "${plain}" "${GIT}" "1\\.1\\.0" "1,1,0,0" "2024-02-29" ${leap})
set(ENV{SOURCE_DATE_EPOCH} ${newyear})
version_case(source_date_epoch "${plain}" "" "1\\.1\\.0" "1,1,0,0" "2025-01-01" ${newyear})
unset(ENV{SOURCE_DATE_EPOCH})
source("${WORK}/short" "7  \nignored\n" ${leap})
version_case(short_version "${WORK}/short" "" "7" "7,0,0,0" "2024-02-29" ${leap})

set(repo "${WORK}/repo")
source("${repo}" "1.1.0\n" ${leap})
run("${GIT}" init -q "${repo}")
commit("${repo}" ${newyear})
version_case(git_without_tag "${repo}" "${GIT}" "1\\.1\\.0" "1,1,0,0" "2025-01-01" ${newyear})
run("${GIT}" -C "${repo}" tag nightly)
version_case(tag_not_a_version "${repo}" "${GIT}" "1\\.1\\.0" "1,1,0,0" "2025-01-01" ${newyear})
run("${GIT}" -C "${repo}" tag -a v2.3.4 -m "2.3.4")
version_case(on_the_tag "${repo}" "${GIT}" "2\\.3\\.4" "2,3,4,0" "2025-01-01" ${newyear})
file(WRITE "${repo}/more.txt" "more\n")
commit("${repo}" ${leap})
version_case(past_the_tag "${repo}" "${GIT}" "2\\.3\\.4-1-g[0-9a-f]+" "2,3,4,1" "2024-02-29" ${leap})
file(APPEND "${repo}/more.txt" "changed\n")
version_case(changed_tree "${repo}" "${GIT}" "2\\.3\\.4-1-g[0-9a-f]+-dirty" "2,3,4,1" "2024-02-29" ${leap})
set(ENV{SOURCE_DATE_EPOCH} ${newyear})
version_case(git_and_source_date_epoch "${repo}" "${GIT}" "2\\.3\\.4-1-g[0-9a-f]+-dirty" "2,3,4,1" "2025-01-01" ${newyear})
unset(ENV{SOURCE_DATE_EPOCH})
run("${GIT}" -C "${repo}" checkout -q -- more.txt)
run("${GIT}" -C "${repo}" tag 3.0)
version_case(tag_without_v "${repo}" "${GIT}" "3\\.0" "3,0,0,0" "2024-02-29" ${leap})

# A checkout unpacked inside another repository: that repository's tags
# and commits are not its own.
source("${repo}/unpacked" "4.5.6\n" ${newyear})
version_case(inside_another_repo "${repo}/unpacked" "${GIT}" "4\\.5\\.6" "4,5,6,0" "2025-01-01" ${newyear})

# Unchanged values leave the header as it was (its time too).
set(out "${WORK}/file_alone.h")
run(touch -d "@${leap}" "${out}")
execute_process(COMMAND ${CMAKE_COMMAND} "-DSOURCE=${plain}" "-DOUT=${out}" "-DGIT=" -P ${VERSION_SCRIPT})
file(TIMESTAMP "${out}" kept "%s" UTC)
if(NOT kept EQUAL leap)
  message(SEND_ERROR "unchanged: the header was written again")
endif()

version_error(missing_file "${WORK}/nowhere" "VERSION is missing")
source("${WORK}/bad" "1.1.0-beta\n" ${leap})
version_error(not_a_version "${WORK}/bad" "\"1\\.1\\.0-beta\" is not a version")
source("${WORK}/big" "1.70000\n" ${leap})
version_error(too_big "${WORK}/big" "70000 does not fit")
set(ENV{SOURCE_DATE_EPOCH} "yesterday")
version_error(bad_epoch "${plain}" "SOURCE_DATE_EPOCH=\"yesterday\" is not a number")

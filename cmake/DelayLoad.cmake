# Windows looks up the DLLs a program imports in the program's own folder
# first, except the system's known DLLs; a download folder or a USB stick
# holding lanvela.exe could hold a bcrypt.dll or crypt32.dll too. These two
# are linked for loading at their first call instead, which happens after
# the program has limited the search for libraries to System32 (the Env's
# PrepareProcess). The delayed import libraries stand in the link folder
# searched first, under the system ones' names, so that every -l of them
# (curl's too) takes them.
set(LANVELA_DELAYED_DLLS bcrypt crypt32)
set(delay_dir ${CMAKE_BINARY_DIR}/delayimp)
file(MAKE_DIRECTORY ${delay_dir})
find_program(LANVELA_DLLTOOL x86_64-w64-mingw32-dlltool REQUIRED)
find_program(LANVELA_NM x86_64-w64-mingw32-nm REQUIRED)
foreach(dll IN LISTS LANVELA_DELAYED_DLLS)
  unset(system_lib)
  find_library(system_lib NAMES lib${dll}.a REQUIRED NO_CACHE)
  set(delayed_lib ${delay_dir}/lib${dll}.a)
  if(NOT EXISTS ${delayed_lib} OR ${system_lib} IS_NEWER_THAN ${delayed_lib})
    # Every function of the system's import library, by name.
    execute_process(COMMAND ${LANVELA_NM} -g --defined-only ${system_lib}
      OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL " I __imp_[A-Za-z0-9_]+" imports "${symbols}")
    list(TRANSFORM imports REPLACE " I __imp_" "")
    list(REMOVE_DUPLICATES imports)
    if(NOT imports)
      message(FATAL_ERROR "no imports found in ${system_lib}")
    endif()
    list(JOIN imports "\n" exports)
    file(WRITE ${delay_dir}/${dll}.def "LIBRARY ${dll}.dll\nEXPORTS\n${exports}\n")
    execute_process(COMMAND ${LANVELA_DLLTOOL} --input-def ${delay_dir}/${dll}.def
      --dllname ${dll}.dll --output-delaylib ${delayed_lib} COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
link_directories(BEFORE ${delay_dir})

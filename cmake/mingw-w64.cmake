# Cross build for 64-bit Windows with Debian's mingw-w64 compilers.
# The -posix variants carry std::thread and std::mutex; everything the
# runtime needs is linked in, so the executable runs on its own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LANVELA_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LANVELA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LANVELA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${LANVELA_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${LANVELA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -static also takes libwinpthread, which -static-libgcc/-static-libstdc++
# leave as a DLL.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The libraries scripts/windows-deps.sh built: -DLANVELA_WINDOWS_DEPS=<prefix>.
if(LANVELA_WINDOWS_DEPS)
  include(${CMAKE_CURRENT_LIST_DIR}/windows-deps.cmake)
endif()

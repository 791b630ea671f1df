# Cross-compiles the Windows programs with Debian's MinGW-w64 toolchain for i686.
# Use: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-i686.cmake ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(MINGW_TRIPLE i686-w64-mingw32)

# The posix flavour (std::thread and std::mutex on winpthreads) when installed, else the win32 one.
foreach(flavour posix win32 "")
  if(flavour)
    set(suffix -${flavour})
  else()
    set(suffix "")
  endif()
  find_program(MINGW_CXX ${MINGW_TRIPLE}-g++${suffix})
  if(MINGW_CXX)
    find_program(MINGW_CC ${MINGW_TRIPLE}-gcc${suffix} REQUIRED)
    break()
  endif()
endforeach()
if(NOT MINGW_CXX)
  message(FATAL_ERROR "${MINGW_TRIPLE}-g++ not found (Debian: g++-mingw-w64-i686)")
endif()
set(CMAKE_C_COMPILER ${MINGW_CC})
set(CMAKE_CXX_COMPILER ${MINGW_CXX})
find_program(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)
find_program(CMAKE_ASM_COMPILER ${MINGW_CC})

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No emulator: the 32-bit programs are built and their imports checked, not run.

# Cross-compiles the Windows programs with Debian's MinGW-w64 toolchain for x86_64.
# Use: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-x86_64.cmake ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MINGW_TRIPLE x86_64-w64-mingw32)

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
  message(FATAL_ERROR "${MINGW_TRIPLE}-g++ not found (Debian: g++-mingw-w64-x86-64)")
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

# Tests run the 64-bit programs under Wine.
find_program(CMAKE_CROSSCOMPILING_EMULATOR NAMES wine64 wine PATHS /usr/lib/wine)

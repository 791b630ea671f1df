# The Windows programs (sfxstub.exe and selfpack.exe), cross-built with MinGW-w64 in a build folder of
# their own per toolchain: windows-x86_64/ (run under Wine by the tests) and windows-i686/ (built and
# its imports checked; this kernel runs no 32-bit programs). The Linux stub goes into the Windows
# makers and the 64-bit Windows stub into the Linux maker, so every maker makes executables for both.
include(ExternalProject)

# The test build makes both pairs too: the tests check the 32-bit pair's size and imports.
set(SELFPACK_WINDOWS_ARCHES x86_64 i686)
set(SELFPACK_WINDOWS_BUILDS)
foreach(arch ${SELFPACK_WINDOWS_ARCHES})
  find_program(SELFPACK_MINGW_${arch} NAMES ${arch}-w64-mingw32-g++-posix ${arch}-w64-mingw32-g++)
  if(NOT SELFPACK_MINGW_${arch})
    message(STATUS "No ${arch}-w64-mingw32-g++: the ${arch} Windows programs are not built")
    continue()
  endif()
  set(dir ${PROJECT_BINARY_DIR}/windows-${arch})
  # The Windows platform layer's tests run under Wine, which runs 64-bit programs here.
  set(tests OFF)
  if(arch STREQUAL x86_64)
    set(tests ${SELFPACK_TESTS})
  endif()
  ExternalProject_Add(windows-${arch}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${dir}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchains/mingw-${arch}.cmake
      -DCMAKE_BUILD_TYPE=Release
      -DSELFPACK_TESTS=${tests}
      -DSELFPACK_WERROR=${SELFPACK_WERROR}
      -DSELFPACK_OTHER_STUB=${PROJECT_BINARY_DIR}/sfxstub
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    DEPENDS sfxstub
    BUILD_BYPRODUCTS ${dir}/sfxstub.exe ${dir}/selfpack.exe)
  list(APPEND SELFPACK_WINDOWS_BUILDS ${arch})
endforeach()

if(x86_64 IN_LIST SELFPACK_WINDOWS_BUILDS)
  set(SELFPACK_OTHER_STUB ${PROJECT_BINARY_DIR}/windows-x86_64/sfxstub.exe)
  set(SELFPACK_OTHER_STUB_TARGET windows-x86_64)
endif()

# The Windows programs (sfxstub.exe and selfpack.exe), cross-built with MinGW-w64 in a build folder of
# their own per toolchain: windows-x86_64/ (run under Wine by the tests) and windows-i686/ (built and
# its imports checked; this kernel runs no 32-bit programs). Each Windows maker carries every other
# stub too, the other Windows one included, so each folder is built in two steps: its stub first,
# then, once every stub is there, the rest.
include(ExternalProject)

# The test build makes both pairs too: the tests check the 32-bit pair's size and imports.
set(SELFPACK_WINDOWS_ARCHES x86_64 i686)
set(SELFPACK_WINDOWS_BUILDS)
set(windows_system_x86_64 WINDOWS_X86_64)
set(windows_system_i686 WINDOWS_X86)
foreach(arch ${SELFPACK_WINDOWS_ARCHES})
  find_program(SELFPACK_MINGW_${arch} NAMES ${arch}-w64-mingw32-g++-posix ${arch}-w64-mingw32-g++)
  if(NOT SELFPACK_MINGW_${arch})
    message(STATUS "No ${arch}-w64-mingw32-g++: the ${arch} Windows programs are not built")
    continue()
  endif()
  list(APPEND SELFPACK_WINDOWS_BUILDS ${arch})
  set(SELFPACK_STUB_${windows_system_${arch}} ${PROJECT_BINARY_DIR}/windows-${arch}/sfxstub.exe)
  set(SELFPACK_STUB_${windows_system_${arch}}_TARGET windows-${arch})
endforeach()

foreach(arch ${SELFPACK_WINDOWS_BUILDS})
  set(dir ${PROJECT_BINARY_DIR}/windows-${arch})
  # Every stub but its own, and the targets that make them.
  set(stub_args)
  set(stub_targets)
  foreach(system ${SELFPACK_SYSTEMS})
    if(SELFPACK_STUB_${system} AND NOT "${system}" STREQUAL "${windows_system_${arch}}")
      list(APPEND stub_args -DSELFPACK_STUB_${system}=${SELFPACK_STUB_${system}})
      list(APPEND stub_targets ${SELFPACK_STUB_${system}_TARGET})
    endif()
  endforeach()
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
      ${stub_args}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target sfxstub
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${dir}/sfxstub.exe)
  add_custom_target(windows-${arch}-programs ALL
    COMMAND ${CMAKE_COMMAND} --build ${dir}
    COMMENT "Building the ${arch} Windows programs"
    BYPRODUCTS ${dir}/selfpack.exe)
  # The rest goes last: its own stub is made by then, and the targets make the others.
  add_dependencies(windows-${arch}-programs windows-${arch} ${stub_targets})
endforeach()

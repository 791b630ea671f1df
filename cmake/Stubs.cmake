# The systems a maker makes executables for, each with a stub of its own: Linux on x86-64 and on
# 64-bit ARM, Windows on x86-64 and on x86. Every maker carries every stub the build makes.
#
# For each system, SELFPACK_STUB_<SYSTEM> is the stub executable and SELFPACK_STUB_<SYSTEM>_TARGET the
# target that makes it (none for a file given from outside). The build's own stub fills its own
# system's place; a Linux build makes the others in build folders of their own: the 64-bit ARM stub
# (cmake/LinuxStubs.cmake) and the Windows programs (cmake/WindowsPrograms.cmake), which are given
# every other stub in turn. A build may also be given a stub with -DSELFPACK_STUB_<SYSTEM>=PATH.
set(SELFPACK_SYSTEMS LINUX_X86_64 LINUX_ARM64 WINDOWS_X86_64 WINDOWS_X86)

# The system the build's own programs run on; empty for one no stub is made for.
set(SELFPACK_OWN_SYSTEM "")
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(SELFPACK_OWN_SYSTEM WINDOWS_X86_64)
  else()
    set(SELFPACK_OWN_SYSTEM WINDOWS_X86)
  endif()
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(SELFPACK_OWN_SYSTEM LINUX_X86_64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(SELFPACK_OWN_SYSTEM LINUX_ARM64)
  endif()
endif()
# A stub given for the build's own system is carried instead of the build's own (a maker built again
# around stubs another build made: tests/release).
if(SELFPACK_OWN_SYSTEM AND NOT SELFPACK_STUB_${SELFPACK_OWN_SYSTEM})
  set(SELFPACK_STUB_${SELFPACK_OWN_SYSTEM} ${PROJECT_BINARY_DIR}/sfxstub${CMAKE_EXECUTABLE_SUFFIX})
  set(SELFPACK_STUB_${SELFPACK_OWN_SYSTEM}_TARGET sfxstub)
endif()

if(NOT WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/LinuxStubs.cmake)
  if(SELFPACK_WINDOWS)
    include(${CMAKE_CURRENT_LIST_DIR}/WindowsPrograms.cmake)
  endif()
endif()

# What the build carries, said once when it is configured.
set(carried)
foreach(system ${SELFPACK_SYSTEMS})
  if(SELFPACK_STUB_${system})
    string(TOLOWER ${system} name)
    string(REGEX REPLACE "^([a-z]+)_" "\\1-" name ${name})
    list(APPEND carried ${name})
  endif()
endforeach()
list(JOIN carried ", " carried)
message(STATUS "The maker carries the stubs for ${carried}")

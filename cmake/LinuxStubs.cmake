# The Linux stub for 64-bit ARM, on a build machine of another processor: cross-built with Debian's
# cross compiler over musl, zlib and libdeflate for arm64 (multiarch), in a build folder of its own
# (linux-aarch64/) that makes the stub alone. It is packed like the build's own, by the build
# machine's packer, and the tests run it under qemu-aarch64-static.
include(ExternalProject)

if(NOT SELFPACK_LINUX_ARM64 OR SELFPACK_STUB_LINUX_ARM64)
  return()
endif()
find_program(SELFPACK_AARCH64_CXX aarch64-linux-gnu-g++)
if(NOT SELFPACK_AARCH64_CXX)
  message(STATUS "No aarch64-linux-gnu-g++: the 64-bit ARM Linux stub is not built (Debian: g++-aarch64-linux-gnu)")
  return()
endif()
if(NOT EXISTS /usr/lib/aarch64-linux-musl/musl-gcc.specs)
  message(STATUS "No musl for arm64: the 64-bit ARM Linux stub is not built (Debian: musl-dev:arm64)")
  return()
endif()
if(NOT TARGET stub_payload_packer)
  message(STATUS "The Linux stub is not packed here: the 64-bit ARM Linux stub is not built")
  return()
endif()

set(dir ${PROJECT_BINARY_DIR}/linux-aarch64)
ExternalProject_Add(linux-aarch64
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${dir}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchains/linux-aarch64.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DSELFPACK_STUB_ONLY=ON
    -DSELFPACK_WERROR=${SELFPACK_WERROR}
    -DSELFPACK_STUB_PACKER=$<TARGET_FILE:stub_payload_packer>
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  DEPENDS stub_payload_packer
  BUILD_BYPRODUCTS ${dir}/sfxstub ${dir}/stub/sfxstub-unpacked)
set(SELFPACK_STUB_LINUX_ARM64 ${dir}/sfxstub)
set(SELFPACK_STUB_LINUX_ARM64_TARGET linux-aarch64)

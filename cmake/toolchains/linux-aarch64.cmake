# Cross-compiles for 64-bit ARM Linux with Debian's cross compiler (g++-aarch64-linux-gnu), taking
# the arm64 libraries Debian installs beside the build machine's own (multiarch: musl-dev:arm64,
# zlib1g-dev:arm64, libdeflate-dev:arm64). The Linux build makes the stub this way
# (cmake/LinuxStubs.cmake); programs it makes run under qemu-aarch64-static.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CROSS_TRIPLE aarch64-linux-gnu)

find_program(CMAKE_C_COMPILER ${CROSS_TRIPLE}-gcc)
find_program(CMAKE_CXX_COMPILER ${CROSS_TRIPLE}-g++)
if(NOT CMAKE_CXX_COMPILER)
  message(FATAL_ERROR "${CROSS_TRIPLE}-g++ not found (Debian: g++-aarch64-linux-gnu)")
endif()
set(CMAKE_ASM_COMPILER ${CMAKE_C_COMPILER})

# Libraries from /usr/lib/aarch64-linux-gnu, never the build machine's folder beside it; headers from
# /usr/include, which multiarch packages share.
set(CMAKE_LIBRARY_ARCHITECTURE ${CROSS_TRIPLE})

find_program(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)

#!/usr/bin/env bash
# Installs the Debian packages a build (and, with --test, the test suite; --bench, the benchmarks;
# --fuzz, the fuzz targets) needs, only those missing.
set -euo pipefail
packages=(g++ cmake make zlib1g-dev libdeflate-dev liblzma-dev libbearssl-dev libcli11-dev musl-tools libfltk1.3-dev fluid fonts-nanum)
# The Windows programs, cross-built, with their icon drawn from maker/data/selfpack.svg at build time.
packages+=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix libz-mingw-w64-dev librsvg2-bin icoutils)
# The 64-bit ARM Linux stub, cross-built: Debian's cross compiler, and musl, zlib, libdeflate and BearSSL for
# arm64 installed beside the machine's own (multiarch).
arm64=(g++-aarch64-linux-gnu musl-dev:arm64 zlib1g-dev:arm64 libdeflate-dev:arm64 libbearssl-dev:arm64)
[ "$(dpkg --print-architecture)" = arm64 ] || packages+=("${arm64[@]}")
if [ "${1:-}" = --test ]; then
  packages+=(libgtest-dev zip unzip p7zip-full libarchive-tools python3 xvfb xdotool)
  # The 64-bit ARM Linux stub runs under the emulator, started directly (no binfmt registration).
  packages+=(qemu-user-static)
  # The Windows programs under Wine, and googletest's sources for the Windows tests; the locales
  # that give Wine its code pages; the signing tool the README shows.
  packages+=(wine64 googletest imagemagick locales osslsigncode)
fi
if [ "${1:-}" = --bench ]; then
  # The benchmarks: the tools compared with, the corpus's package downloads, and the timer.
  packages+=(zip unzip p7zip-full makeself time)
  # npm may come with a Node.js from elsewhere, which Debian's npm package conflicts with.
  command -v npm >/dev/null || packages+=(npm)
fi
if [ "${1:-}" = --fuzz ]; then
  packages+=(libgtest-dev zip unzip p7zip-full libarchive-tools python3 clang-14 libfuzzer-14-dev libclang-rt-14-dev)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=
[ "$(id -u)" -eq 0 ] || sudo=sudo
echo "installing: ${missing[*]}"
# Packages for arm64 need the architecture known to the package manager; the update below then
# fetches its lists.
if [[ " ${missing[*]}" == *:arm64* ]] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $sudo dpkg --add-architecture arm64
fi
$sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"

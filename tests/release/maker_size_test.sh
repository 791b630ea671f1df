#!/usr/bin/env bash
# maker_size_test.sh CMAKE SOURCE_DIR BUILD_DIR -DSELFPACK_STUB_<SYSTEM>=PATH...
# Builds the maker as a Release build does, carrying the stubs given, and checks that it carries each
# of them whole and stays under 2 MiB: it grows by every stub it carries.
set -euo pipefail
cmake=$1 source=$2 build=$3
shift 3
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cmake" -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSELFPACK_WINDOWS=OFF -DSELFPACK_LINUX_ARM64=OFF \
  "$@" >/dev/null
"$cmake" --build "$build" --target selfpack -j"$(nproc)" >/dev/null
maker=$build/selfpack
size=$(stat -c %s "$maker")
stubs=0
for arg in "$@"; do
  stub=${arg#*=}
  python3 -c 'import sys; sys.exit(open(sys.argv[1], "rb").read().find(open(sys.argv[2], "rb").read()) < 0)' \
    "$maker" "$stub" || fail "the maker does not carry $stub"
  stubs=$((stubs + $(stat -c %s "$stub")))
done
echo "maker: $size bytes, $stubs of them the $# stubs it carries"
[ "$size" -lt 2097152 ] || fail "the maker is $size bytes, at least 2 MiB"

#!/usr/bin/env bash
# The Windows programs end to end under Wine: the Linux maker's --system windows executable and the
# Windows maker's own one unpack the identical tree (names, Korean ones included, bytes, times); the
# Windows maker's --system linux executable runs here, and its --system linux-arm64 one under the
# emulator; standard ZIP tools accept every executable; a device name is refused there; both Windows
# makers carry every other system's stub; both Windows stubs are at most 320 KiB and both builds
# import system DLLs only.
set -euo pipefail
: "${SELFPACK_WINDOWS_BUILD:?}" "${SELFPACK_MAKER:?}" "${SELFPACK_LINUX_STUB:?}" "${WINEPREFIX:?}"
here=$(cd "$(dirname "$0")" && pwd)
run() { "$here/wine_run.sh" "$@"; }
export TZ=UTC
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The tree: text (one file of several compression blocks), binary data that deflates badly, Korean names, an empty folder, fixed times.
tree=$work/src/Tree
mkdir -p "$tree/sub/deeper" "$tree/한글 문서" "$tree/empty"
echo "hello" > "$tree/a.txt"
head -c 300000 /dev/urandom > "$tree/sub/random.bin"
seq 1 20000 > "$tree/sub/deeper/numbers.txt"
# Larger than a compression block, so the workers take it in pieces.
seq 1 500000 > "$tree/sub/long.txt"
printf '안녕하세요\n' > "$tree/한글 문서/안내.txt"
: > "$tree/zero.txt"
find "$tree" -type f -exec touch -d '2021-03-04 05:06:08' {} +

# Every file's relative name, size, checksum and modification time, one per line.
describe() {
  (cd "$1" && find . -mindepth 1 \( -type d -printf 'd %P\n' \) -o \( -type f -printf 'f %P %s %TY-%Tm-%Td %TH:%TM:%.2TS ' -exec sh -c 'sha1sum < "$1" | cut -c1-40' _ {} \; \)) | sort
}
expected=$(describe "$tree")
same_tree() {
  [ "$(describe "$1")" = "$expected" ] || { diff <(echo "$expected") <(describe "$1") >&2 || true; fail "$2: the tree differs"; }
}
zip_tools_accept() {
  unzip -tqq "$1" >/dev/null || fail "unzip -t rejects $1"
  7z t "$1" >/dev/null || fail "7z t rejects $1"
  python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); sys.exit(z.testzip() is not None)' "$1" ||
    fail "zipfile rejects $1"
}

# The Linux maker makes a Windows executable; Wine runs it.
mkdir -p "$work/lin"
"$SELFPACK_MAKER" --system windows -o "$work/lin/Tree.exe" "$tree" >/dev/null
[ "$(head -c 2 "$work/lin/Tree.exe")" = MZ ] || fail "--system windows did not write a Windows program"
zip_tools_accept "$work/lin/Tree.exe"
(cd "$work/lin" && run ./Tree.exe) || fail "Tree.exe made on Linux failed under Wine"
same_tree "$work/lin/Tree" "Linux maker, Windows stub"

# The Windows maker from the command line, under Wine, with its default output in the current folder.
mkdir -p "$work/win"
(cd "$work/win" && run "$SELFPACK_WINDOWS_BUILD/selfpack.exe" ../src/Tree > out.txt) || fail "selfpack.exe failed"
grep -q 'SFX archive .*Tree.exe created successfully.' "$work/win/out.txt" || fail "selfpack.exe said: $(cat "$work/win/out.txt")"
zip_tools_accept "$work/win/Tree.exe"
(cd "$work/win" && run ./Tree.exe) || fail "Tree.exe made on Windows failed under Wine"
same_tree "$work/win/Tree" "Windows maker, Windows stub"

# The Windows maker's Linux executable runs here.
(cd "$work/win" && run "$SELFPACK_WINDOWS_BUILD/selfpack.exe" --system linux -o Tree.run ../src/Tree >/dev/null) ||
  fail "selfpack.exe --system linux failed"
zip_tools_accept "$work/win/Tree.run"
mkdir -p "$work/run" && mv "$work/win/Tree.run" "$work/run/" && chmod +x "$work/run/Tree.run"
(cd "$work/run" && ./Tree.run) || fail "Tree.run made on Windows failed"
same_tree "$work/run/Tree" "Windows maker, Linux stub"

# Its executable for 64-bit ARM Linux, under the emulator.
if [ -n "${SELFPACK_ARM64_STUB:-}" ] && [ -n "${QEMU_AARCH64:-}" ]; then
  (cd "$work/win" && run "$SELFPACK_WINDOWS_BUILD/selfpack.exe" --system linux-arm64 -o Tree.run ../src/Tree >/dev/null) ||
    fail "selfpack.exe --system linux-arm64 failed"
  zip_tools_accept "$work/win/Tree.run"
  mkdir -p "$work/arm" && mv "$work/win/Tree.run" "$work/arm/" && chmod +x "$work/arm/Tree.run"
  (cd "$work/arm" && "$QEMU_AARCH64" ./Tree.run) || fail "Tree.run for 64-bit ARM made on Windows failed"
  same_tree "$work/arm/Tree" "Windows maker, 64-bit ARM Linux stub"
fi

# A name that is ordinary on Linux and a device on Windows: refused with its name and native error 19.
# With nobody to ask, the failure question answers Abort, so the run stops there and fails; what came
# before is out (the engine tests under Wine show the other names refused and the rest extracted).
python3 - "$work/names.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for name in ["ok.txt", "sub/CON.txt", "later.txt"]:
        z.writestr(name, "data of " + name)
PY
mkdir -p "$work/bad"
cat "$SELFPACK_WINDOWS_BUILD/sfxstub.exe" "$work/names.zip" > "$work/bad/Names.exe"
status=0
(cd "$work/bad" && run ./Names.exe 2> err.txt) || status=$?
[ "$status" = 1 ] || fail "a refused entry must fail the run (status $status)"
grep -q 'CON.txt.*Native error: 00019' "$work/bad/err.txt" || fail "the refusal is not reported: $(cat "$work/bad/err.txt")"
[ "$(cd "$work/bad/Names" && find . -type f)" = "./ok.txt" ] || fail "unexpected files: $(cd "$work/bad/Names" && find .)"

# Each Windows maker carries the stub of every system but its own, whole (the 32-bit one cannot run
# here to show it).
carries() {
  python3 -c 'import sys; sys.exit(open(sys.argv[1], "rb").read().find(open(sys.argv[2], "rb").read()) < 0)' "$1" "$2"
}
for build in "$SELFPACK_WINDOWS_BUILD" "${SELFPACK_I686_BUILD:-/nonexistent}"; do
  [ -f "$build/selfpack.exe" ] || continue
  for stub in "$SELFPACK_LINUX_STUB" "${SELFPACK_ARM64_STUB:-}" "$SELFPACK_WINDOWS_BUILD/sfxstub.exe" \
              "${SELFPACK_I686_BUILD:-/nonexistent}/sfxstub.exe"; do
    [ -f "$stub" ] && [ "$(dirname "$stub")" != "$build" ] || continue
    carries "$build/selfpack.exe" "$stub" || fail "$build/selfpack.exe does not carry $stub"
  done
done

# An installer: a packed batch file run in a temporary folder gets its fixed argument and the caller's
# one, runs in that folder with the caller's folder in SELFPACK_CALLER_DIR, and its status comes back;
# the folder is gone afterwards.
mkdir -p "$work/inst/App" "$work/inst/caller"
printf '@echo off\r\necho %%~1 %%~2> "%%SELFPACK_CALLER_DIR%%\\out.txt"\r\necho %%CD%%>> "%%SELFPACK_CALLER_DIR%%\\out.txt"\r\n%s\r\nexit /b 7\r\n' \
  'echo %SELFPACK_CALLER_DIR%>> "%SELFPACK_CALLER_DIR%\out.txt"' > "$work/inst/App/setup.bat"
"$SELFPACK_MAKER" --system windows -q -o "$work/inst/Setup.exe" --run 'setup.bat fixed' --temp "$work/inst/App"
# It starts a fresh Wine session, in which the program's console asks for the desktop first: the
# process Wine starts to serve it must not be counted among the program's own.
run --restart
status=0
(cd "$work/inst/caller" && timeout 120 "$here/wine_run.sh" ../Setup.exe -- 'two words' > out.log 2>&1) || status=$?
[ "$status" = 7 ] || fail "the installer's status was $status, not the program's 7: $(cat "$work/inst/caller/out.log")"
tr -d '\r' < "$work/inst/caller/out.txt" > "$work/inst/caller/out.unix"
[ "$(sed -n 1p "$work/inst/caller/out.unix")" = "fixed two words" ] || fail "arguments: $(cat "$work/inst/caller/out.unix")"
ran_in=$(sed -n 2p "$work/inst/caller/out.unix")
case $ran_in in *\\selfpack-*) ;; *) fail "the program ran in $ran_in" ;; esac
case $(sed -n 3p "$work/inst/caller/out.unix") in *inst\\caller) ;; *) fail "caller: $(cat "$work/inst/caller/out.unix")" ;; esac
[ -z "$(find "$WINEPREFIX/drive_c" -maxdepth 6 -type d -name "${ran_in##*\\}")" ] || fail "$ran_in is still there"

# Only system DLLs, for both Windows builds.
# The stub travels in front of every archive: at most 320 KiB.
for stub in "$SELFPACK_WINDOWS_BUILD/sfxstub.exe" "${SELFPACK_I686_BUILD:-/nonexistent}/sfxstub.exe"; do
  [ -f "$stub" ] || continue
  size=$(stat -c %s "$stub")
  [ "$size" -le 327680 ] || fail "$stub is $size bytes"
done

for exe in "$SELFPACK_WINDOWS_BUILD"/{sfxstub,selfpack}.exe "${SELFPACK_I686_BUILD:-/nonexistent}"/{sfxstub,selfpack}.exe; do
  [ -f "$exe" ] || continue
  dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/.*DLL Name: //p' | tr 'a-z' 'A-Z' | sort -u | tr '\n' ' ')
  for dll in $dlls; do
    case $dll in
      KERNEL32.DLL|USER32.DLL|GDI32.DLL|ADVAPI32.DLL|SHELL32.DLL|OLE32.DLL|COMCTL32.DLL|MSVCRT.DLL|BCRYPT.DLL) ;;
      *) fail "$exe imports $dll" ;;
    esac
  done
done
echo "ok"

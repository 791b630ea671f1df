#!/usr/bin/env bash
# The Windows programs end to end under Wine: the Linux maker's --system windows executable and the
# Windows maker's own one unpack the identical tree (names, Korean ones included, bytes, times); the
# Windows maker's --system linux executable runs here, and its --system linux-arm64 one under the
# emulator; standard ZIP tools accept every executable; refused names are passed over; names survive a
# change of code page; a library planted beside the programs is not loaded; a killed unpacking leaves
# no part of a file; a long path unpacks; a signed executable keeps working; both Windows makers carry
# every other system's stub; both Windows stubs are at most 320 KiB, both builds import system DLLs
# only, and all four programs, and the executables made, carry their resources.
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

# Names that are ordinary on Linux and devices on Windows (the superscript digits count as port
# numbers): each is passed over without a question, named at the end with native error 19, and the
# other entries come out; the run fails. So it is whoever answers: nobody (output redirected) or -y.
# Two names that differ only in case land on one file here: both are named as stored twice.
python3 - "$work/names.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for name in ["ok.txt", "sub/CON.txt", "COM\u00b9.txt", "Evil_Case.txt", "evil_case.TXT", "later.txt"]:
        z.writestr(name, "data of " + name)
PY
for options in "" "-y"; do
    rm -rf "$work/bad" && mkdir -p "$work/bad"
    cat "$SELFPACK_WINDOWS_BUILD/sfxstub.exe" "$work/names.zip" > "$work/bad/Names.exe"
    status=0
    (cd "$work/bad" && run ./Names.exe $options 2> err.txt) || status=$?
    [ "$status" = 1 ] || fail "refused entries must fail the run ($options: status $status)"
    grep -q 'CON.txt.*Native error: 00019' "$work/bad/err.txt" || fail "the refusal is not reported ($options): $(cat "$work/bad/err.txt")"
    grep -q 'COM¹.txt' "$work/bad/err.txt" || fail "COM¹.txt is not refused ($options): $(cat "$work/bad/err.txt")"
    ! grep -q 'answered' "$work/bad/err.txt" || fail "a refused name was asked about ($options): $(cat "$work/bad/err.txt")"
    grep -A1 'with different contents' "$work/bad/err.txt" | grep -qi 'evil_case' ||
        fail "names differing only in case are not reported ($options): $(cat "$work/bad/err.txt")"
    [ "$(cd "$work/bad/Names" && find . -type f | sort | tr '\n' ' ' | tr A-Z a-z)" = "./evil_case.txt ./later.txt ./ok.txt " ] ||
        fail "unexpected files ($options): $(cd "$work/bad/Names" && find .)"
done

# Names made under one code page unpack the same under another: the Windows maker under code page
# 949 (Korean) for an unpacking under 437 (US), and back. Wine takes its code pages from the locale.
locales=$work/locales
mkdir -p "$locales"
for locale in ko_KR en_US; do
    localedef -i $locale -f UTF-8 "$locales/$locale.UTF-8" 2>/dev/null || [ -d "$locales/$locale.UTF-8" ] ||
        fail "localedef cannot make $locale.UTF-8 (Debian: locales)"
done
# Wine sets the fonts it links to others anew when the code page changes, in the prefix: these runs
# get a prefix of their own (made once, like the shared one), so the shared one keeps its Korean faces.
locale_prefix=$WINEPREFIX-locales
WINEPREFIX=$locale_prefix "$here/wine_run.sh" --prepare || fail "cannot make the prefix $locale_prefix"
in_locale() { local locale=$1; shift; WINEPREFIX=$locale_prefix LOCPATH=$locales LANG=$locale LC_ALL=$locale "$@"; }
names=$work/src/Names
mkdir -p "$names/한글 폴더" "$names/Größe"
printf 'a' > "$names/한글 폴더/안내.txt"
printf 'b' > "$names/Größe/Café.txt"
printf 'c' > "$names/plain.txt"
expected_names=$(cd "$names" && find . | sort)
for pair in "ko_KR.UTF-8 en_US.UTF-8" "en_US.UTF-8 ko_KR.UTF-8"; do
    set -- $pair
    rm -rf "$work/cp" && mkdir -p "$work/cp"
    (cd "$work/cp" && in_locale "$1" "$here/wine_run.sh" "$SELFPACK_WINDOWS_BUILD/selfpack.exe" -q ../src/Names) ||
        fail "selfpack.exe failed under $1"
    (cd "$work/cp" && in_locale "$2" "$here/wine_run.sh" ./Names.exe) || fail "Names.exe made under $1 failed under $2"
    [ "$(cd "$work/cp/Names" && find . | sort)" = "$expected_names" ] ||
        fail "names made under $1 came out under $2 as: $(cd "$work/cp/Names" && find . | sort)"
    # Every other reader sees them too: flagged UTF-8.
    python3 - "$work/cp/Names.exe" <<'PY' || fail "the names are not flagged UTF-8"
import sys, zipfile
infos = zipfile.ZipFile(sys.argv[1]).infolist()
assert any(i.filename == "한글 폴더/안내.txt" for i in infos), [i.filename for i in infos]
assert all(i.flag_bits & 0x800 for i in infos if not i.filename.isascii())
PY
done

# Libraries come from the system folder only: a version.dll planted beside the programs, with Wine
# told to prefer a library beside a program to its own, is never loaded. A program that imports the
# user interface directly does load it, which shows the plant works.
plant=$work/plant
mkdir -p "$plant"
cp "$SELFPACK_WINDOWS_BUILD/planted/version.dll" "$SELFPACK_WINDOWS_BUILD/win32_platform_tests.exe" "$SELFPACK_WINDOWS_BUILD/selfpack.exe" "$plant/"
cp "$work/lin/Tree.exe" "$plant/"
planted() { (cd "$plant" && SELFPACK_DLL_OVERRIDES="version=n,b" run "$@" >/dev/null 2>&1) || true; }
planted ./win32_platform_tests.exe --gtest_list_tests
[ -f "$plant/planted-library-ran" ] || fail "the planted library was not loaded even by a program without protection"
rm "$plant/planted-library-ran"
planted ./Tree.exe -y
[ -d "$plant/Tree" ] || fail "Tree.exe did not unpack beside the planted library"
planted ./Tree.exe --list
planted ./selfpack.exe -q -o Again.exe Tree
[ -f "$plant/Again.exe" ] || fail "selfpack.exe did not build beside the planted library"
[ ! -e "$plant/planted-library-ran" ] || fail "a library planted beside the programs was loaded"

# A killed unpacking leaves no part of a file: the file being written is one the system deletes when
# the process dies. (A file of zeros packs small and takes seconds to unpack.)
kill_dir=$work/kill
mkdir -p "$kill_dir/Big"
truncate -s 3G "$kill_dir/Big/zeros.bin"
"$SELFPACK_MAKER" -q --system windows -o "$kill_dir/Big.exe" "$kill_dir/Big"
rm -r "$kill_dir/Big"
(cd "$kill_dir" && exec "$here/wine_run.sh" ./Big.exe -y -q) &
victim=$!
deadline=$((SECONDS + 60))
until [ -n "$(ls -A "$kill_dir/Big" 2>/dev/null)" ]; do
    [ $SECONDS -lt $deadline ] || fail "Big.exe did not start writing"
    sleep 0.1
done
sleep 1
kill -9 "$victim"
wait "$victim" 2>/dev/null || true
deadline=$((SECONDS + 30))
while [ -n "$(ls -A "$kill_dir/Big" 2>/dev/null)" ]; do
    [ $SECONDS -lt $deadline ] || fail "a killed unpacking left: $(ls -lA "$kill_dir/Big")"
    sleep 0.2
done

# A path longer than the system's classic limit of 260 characters unpacks.
deep=$(python3 -c 'print("/".join(["a-folder-with-a-long-name-%02d" % i for i in range(12)]))')
python3 - "$work/deep.zip" "$deep/file.txt" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr(sys.argv[2], "deep down")
PY
mkdir -p "$work/deep"
cat "$SELFPACK_WINDOWS_BUILD/sfxstub.exe" "$work/deep.zip" > "$work/deep/Deep.exe"
(cd "$work/deep" && run ./Deep.exe -y) || fail "a long path did not unpack"
[ "$(cat "$work/deep/Deep/$deep/file.txt")" = "deep down" ] || fail "the long path's file is not there"

# Signed with Authenticode after it was built, an executable keeps every promise: the signature
# verifies, and the stub and the ZIP tools still unpack, list and test it.
if command -v osslsigncode >/dev/null && command -v openssl >/dev/null; then
    sign=$work/sign
    mkdir -p "$sign"
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$sign/key.pem" -out "$sign/cert.pem" -days 2 \
        -subj "/CN=Selfpack test" 2>/dev/null
    osslsigncode sign -certs "$sign/cert.pem" -key "$sign/key.pem" -n "Tree" -in "$work/win/Tree.exe" \
        -out "$sign/Tree.exe" >/dev/null
    osslsigncode verify -in "$sign/Tree.exe" -CAfile "$sign/cert.pem" >/dev/null || fail "the signature does not verify"
    zip_tools_accept "$sign/Tree.exe"
    (cd "$sign" && run ./Tree.exe --list > list.txt) || fail "the signed executable does not list"
    grep -q 'sub/deeper/numbers.txt' "$sign/list.txt" || fail "the signed executable lists: $(cat "$sign/list.txt")"
    (cd "$sign" && run ./Tree.exe --test > test.txt) || fail "the signed executable does not pass its test: $(cat "$sign/test.txt")"
    (cd "$sign" && run ./Tree.exe) || fail "the signed executable does not unpack"
    same_tree "$sign/Tree" "signed executable"
else
    echo "osslsigncode or openssl missing: the signed executable is not tried"
fi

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
# Signed after it was built, the installer is still as built: it runs its program.
if [ -f "$work/sign/key.pem" ]; then
  osslsigncode sign -certs "$work/sign/cert.pem" -key "$work/sign/key.pem" -n "Setup" -in "$work/inst/Setup.exe" \
      -out "$work/inst/Signed.exe" >/dev/null
  status=0
  (cd "$work/inst/caller" && timeout 120 "$here/wine_run.sh" ../Signed.exe -- 'two words' > signed.log 2>&1) || status=$?
  [ "$status" = 7 ] || fail "the signed installer's status was $status: $(cat "$work/inst/caller/signed.log")"
  # The signature covers nothing the check leaves out: a settings byte changed after signing still shows.
  python3 -c 'import sys; b = bytearray(open(sys.argv[1], "rb").read()); i = b.rindex(b"setup.bat fixed"); b[i] ^= 0x20
open(sys.argv[2], "wb").write(b)' "$work/inst/Signed.exe" "$work/inst/Changed.exe"
  status=0
  (cd "$work/inst/caller" && run ../Changed.exe > changed.log 2>&1) || status=$?
  [ "$status" = 1 ] && grep -q "not as it was built" "$work/inst/caller/changed.log" ||
      fail "a changed signed installer: status $status, $(cat "$work/inst/caller/changed.log")"
fi

# Only system DLLs, for both Windows builds, and directly only those that load nothing from the
# program's folder: the user-interface ones are loaded on first use, when the search is restricted.
# The stub travels in front of every archive: at most 320 KiB.
for stub in "$SELFPACK_WINDOWS_BUILD/sfxstub.exe" "${SELFPACK_I686_BUILD:-/nonexistent}/sfxstub.exe"; do
    [ -f "$stub" ] || continue
    size=$(stat -c %s "$stub")
    [ "$size" -le 327680 ] || fail "$stub is $size bytes"
done

for exe in "$SELFPACK_WINDOWS_BUILD"/{sfxstub,selfpack}.exe "${SELFPACK_I686_BUILD:-/nonexistent}"/{sfxstub,selfpack}.exe; do
    [ -f "$exe" ] || continue
    dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/.*DLL Name: //p' | tr 'a-z' 'A-Z' | sort -u | tr '\n' ' ')
    [ "$dlls" = "ADVAPI32.DLL KERNEL32.DLL MSVCRT.DLL " ] || fail "$exe imports directly: $dlls"
done

# The resources of the four programs: icon, manifest (as the user who starts it, Windows 7 to 11, long
# paths; the maker sharp on every screen) and version information.
resources() { wrestool -l "$1" 2>/dev/null; }
version_text() { wrestool -x --raw --type=16 "$1" 2>/dev/null | python3 -c 'import sys; print(sys.stdin.buffer.read().decode("utf-16-le", "replace"))'; }
manifest_text() { wrestool -x --raw --type=24 "$1" 2>/dev/null; }
for exe in "$SELFPACK_WINDOWS_BUILD"/{sfxstub,selfpack}.exe "${SELFPACK_I686_BUILD:-/nonexistent}"/{sfxstub,selfpack}.exe; do
    [ -f "$exe" ] || continue
    for type in 3 14 16 24; do
        resources "$exe" | grep -q -- "--type=$type " || fail "$exe has no resource of type $type: $(resources "$exe")"
    done
    manifest=$(manifest_text "$exe")
    for promise in 'level="asInvoker"' '{35138b9a-5d96-4fbd-8e2d-a2440225f93a}' '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}' \
                   '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>'; do
        grep -qF "$promise" <<<"$manifest" || fail "$exe's manifest lacks $promise"
    done
    version_text "$exe" | tr -d '\0' | grep -q "ProductName.*Selfpack" || fail "$exe's version information: $(version_text "$exe")"
done
manifest_text "$SELFPACK_WINDOWS_BUILD/selfpack.exe" | grep -q 'PerMonitorV2' || fail "the maker is not aware of each screen's scale"
# A produced executable names itself as the product unless told otherwise; --icon and --version-info
# change what it shows, and it still runs.
version_text "$work/win/Tree.exe" | tr -d '\0' | grep -q "ProductNameTree" || fail "Tree.exe does not name itself: $(version_text "$work/win/Tree.exe")"
icons=$work/icon
mkdir -p "$icons"
python3 - "$icons/own.ico" <<'PY'
import struct, sys
# One 16 by 16 image, 32 bits a pixel, all of one colour, with its mask.
pixels = b"\x10\x80\xf0\xff" * 256
mask = b"\x00" * 64
image = struct.pack("<IiiHHIIiiII", 40, 16, 32, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0) + pixels + mask
head = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 16, 16, 0, 0, 1, 32, len(image), 22)
open(sys.argv[1], "wb").write(head + image)
PY
"$SELFPACK_MAKER" -q --system windows --icon "$icons/own.ico" --version-info product="Holiday photos" \
    --version-info company="The Smiths" --version-info version=2.1 -o "$icons/Photos.exe" "$tree"
info=$(version_text "$icons/Photos.exe" | tr -d '\0')
for field in "ProductNameHoliday photos" "CompanyNameThe Smiths" "FileVersion2.1.0.0" "OriginalFilenamePhotos.exe"; do
    grep -qF "$field" <<<"$info" || fail "Photos.exe lacks $field: $info"
done
[ "$(resources "$icons/Photos.exe" | grep -c -- '--type=3 ')" = 1 ] || fail "Photos.exe's icons: $(resources "$icons/Photos.exe")"
wrestool -x --raw --type=3 "$icons/Photos.exe" | cmp -s - <(tail -c +23 "$icons/own.ico") || fail "Photos.exe does not carry the icon given"
zip_tools_accept "$icons/Photos.exe"
(cd "$icons" && run ./Photos.exe) || fail "Photos.exe with its own resources failed"
same_tree "$icons/Photos" "executable with its own resources"
status=0
"$SELFPACK_MAKER" -q --system linux --icon "$icons/own.ico" -o "$icons/x.run" "$tree" 2>/dev/null || status=$?
[ "$status" = 2 ] || fail "--icon for a Linux executable was not refused (status $status)"
printf 'not an icon' > "$icons/bad.ico"
status=0
"$SELFPACK_MAKER" -q --system windows --icon "$icons/bad.ico" -o "$icons/Bad.exe" "$tree" 2> "$icons/err.txt" || status=$?
[ "$status" = 1 ] && grep -q 'is not an icon file' "$icons/err.txt" && [ ! -e "$icons/Bad.exe" ] ||
    fail "a file that is no icon: status $status, $(cat "$icons/err.txt")"
echo "ok"

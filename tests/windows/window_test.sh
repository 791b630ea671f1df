#!/usr/bin/env bash
# The Windows programs' windows under Wine on a virtual display. The maker's: caption and size, the
# Korean captions (screenshots are kept in SCREENSHOTS), the empty-folder message, a build through the
# field and Enter with the output next to the maker, a drive's root refused, Escape closing the
# program, a file over 4 GiB built in the Zip64 form with the progress bar moving, and a build stopped
# by Exit with the older executable kept and nothing left behind. The stub's, started without a
# console as a double-click starts it: its progress window and Cancel, a licence and a title, its
# options' texts in boxes (a long listing in one that scrolls), and the password dialog of an
# encrypted executable.
#
#   window_test.sh SCREENSHOTS
set -euo pipefail
: "${SELFPACK_WINDOWS_BUILD:?}" "${WINEPREFIX:?}" "${SELFPACK_MAKER:?}"
shots=$1
here=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
mkdir -p "$shots"
work=$(mktemp -d)
xvfb=
app=
cleanup() {
    for pid in $app $xvfb; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

poll() {
    local seconds=$1 what=$2
    shift 2
    local deadline=$((SECONDS + seconds))
    until "$@" >/dev/null 2>&1; do
        if [ $SECONDS -ge $deadline ]; then
            # What the screen showed, for whoever reads the failure.
            import -display "$DISPLAY" -window root "$shots/timed-out.png" 2>/dev/null || true
            fail "timed out waiting for $what; windows: $(xdotool search --name '.' getwindowname %@ 2>/dev/null | tr '\n' '|')"
        fi
        sleep 0.2
    done
}
window_id() { xdotool search --name "^$1\$" 2>/dev/null | head -n 1; }
has_window() { [ -n "$(window_id "$1")" ]; }
no_window() { [ -z "$(window_id "$1")" ]; }
# A message box's caption is the program's name; window names compare without case, so a box is the
# window of that name that is not the main one.
box_id() { xdotool search --name '^selfpack$' 2>/dev/null | grep -vx "$win" | head -n 1; }
has_box() { [ -n "$(box_id)" ]; }
no_box() { [ -z "$(box_id)" ]; }
key() { xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"; xdotool key "$2"; }

# A display of our own: -displayfd picks a free number, so parallel runs cannot collide.
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/displayfd" >/dev/null 2>"$work/xvfb.err" &
xvfb=$!
read -r -t 30 display <"$work/displayfd" || fail "Xvfb did not start: $(cat "$work/xvfb.err")"
export DISPLAY=:$display
# A server left by an earlier program without a display would keep its desktop there: start afresh.
"$here/wine_run.sh" --restart
poll 20 "the display" xdotool getmouselocation

find "$WINEPREFIX/drive_c/users" -path '*/Temp/*' -iname 'SFX*' 2>/dev/null | sort > "$work/temp-before"

# The maker writes next to itself: a copy of it in a folder of the test's own.
cp "$SELFPACK_WINDOWS_BUILD/selfpack.exe" "$work/"
mkdir -p "$work/Photos/sub"
echo one > "$work/Photos/sub/one.txt"
(cd "$work" && exec "$here/wine_run.sh" ./selfpack.exe) &
app=$!

poll 60 "the window" has_window Selfpack
win=$(window_id Selfpack)
sleep 1
geometry=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p')
# Without a window manager Wine's X window is the client area itself.
[ "$geometry" = 515x98 ] || fail "client area $geometry"
sleep 1
import -display "$DISPLAY" -window root "$shots/window.png"

# Enter with an empty field: the message, in a box of its own.
key "$win" Return
poll 20 "the empty-folder message" has_box
sleep 1
import -display "$DISPLAY" -window root "$shots/message.png"
key "$(box_id)" Return
poll 20 "the message to close" no_box

# A folder typed into the field, Enter: the executable appears next to the maker.
xdotool mousemove --window "$win" 240 18 click 1
sleep 0.5
xdotool type --delay 20 'Photos'
key "$win" Return
poll 60 "the success message" has_box
sleep 1
import -display "$DISPLAY" -window root "$shots/built.png"
key "$(box_id)" Return
poll 20 "the message to close" no_box
[ -f "$work/Photos.exe" ] || fail "no Photos.exe next to the maker: $(ls "$work")"
[ ! -e "$work/Photos.zip" ] || fail "the intermediate archive was left"
# The listing is taken whole first: grep -q may stop reading early, and with pipefail the cut-off
# lister would fail the check.
listing=$(unzip -l "$work/Photos.exe") || fail "unzip cannot list Photos.exe: $listing"
grep -q 'sub/one.txt' <<<"$listing" || fail "Photos.exe lacks sub/one.txt: $listing"

# A drive's root has no name to give the executable: refused with a message, and nothing written.
retype() {
    xdotool mousemove --window "$win" 240 18 click 1
    sleep 0.3
    xdotool key --delay 5 End $(printf 'BackSpace %.0s' $(seq 1 40))
    xdotool type --delay 20 "$1"
}
retype 'C:\'
key "$win" Return
poll 20 "the root folder's message" has_box
import -display "$DISPLAY" -window root "$shots/root.png"
key "$(box_id)" Return
poll 20 "the message to close" no_box
[ ! -e "$work/.exe" ] || fail "a root folder gave an executable named .exe"

# Escape ends the program.
key "$win" Escape
poll 30 "the program to end on Escape" sh -c "! kill -0 $app"
wait "$app" || fail "the maker ended with status $?"
app=

# Wine's temporary folder, where the maker keeps its stub files (what an earlier run left, killed by a
# failing test, does not count).
temp_files() { find "$WINEPREFIX/drive_c/users" -path '*/Temp/*' -iname 'SFX*' 2>/dev/null | sort | comm -13 "$work/temp-before" -; }
[ -z "$(temp_files)" ] || fail "the maker left its stub file: $(temp_files)"

# A file over 4 GiB (sparse: it takes no room) is stored in the Zip64 form, as the command line
# stores it. Its build runs off the window's thread: the progress bar moves in the strip below the
# buttons, and the window still answers.
mkdir -p "$work/Big"
truncate -s 4294967401 "$work/Big/zeros.bin"
printf 'the end' >> "$work/Big/zeros.bin"
(cd "$work" && exec "$here/wine_run.sh" ./selfpack.exe) &
app=$!
poll 60 "the window" has_window Selfpack
win=$(window_id Selfpack)
sleep 1
retype Big
key "$win" Return
poll 120 "the build's temporary file" bash -c "ls -A '$work' | grep -q '^\.Big\.exe\.'"
sleep 3
import -display "$DISPLAY" -window root "$shots/maker-building.png"
poll 300 "the end of the build of 4 GiB" has_box
key "$(box_id)" Return
poll 20 "the message to close" no_box
python3 -c 'import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).getinfo("zeros.bin").file_size != 4294967408)' \
    "$work/Big.exe" || fail "Big.exe does not hold the whole file"
built=$(sha1sum < "$work/Big.exe")

# Leaving during the next build asks whether to stop; stopping ends the program and leaves the older
# executable as it was, and neither a temporary file nor a stub file.
key "$win" Return
poll 120 "the build's temporary file" bash -c "ls -A '$work' | grep -q '^\.Big\.exe\.'"
sleep 2
key "$win" Escape
poll 20 "the question whether to stop" has_box
import -display "$DISPLAY" -window root "$shots/maker-stop.png"
key "$(box_id)" Return
poll 60 "the program to end once its build stopped" sh -c "! kill -0 $app"
wait "$app" || fail "the maker ended with status $?"
app=
[ "$(sha1sum < "$work/Big.exe")" = "$built" ] || fail "a stopped build touched the older executable"
leftovers=$(ls -A "$work" | grep -v -x -e selfpack.exe -e Photos -e Photos.exe -e Big -e Big.exe -e displayfd -e xvfb.err -e temp-before || true)
[ -z "$leftovers" ] || fail "a stopped build left: $leftovers"
[ -z "$(temp_files)" ] || fail "a stopped build left its stub file: $(temp_files)"
rm "$work/Big.exe"

# The stub started without a console, as a double-click starts it: no standard handles at all (what
# Wine gives a program started from here, it gives it however its descriptors are; a small starter
# program leaves them out).
windowed() { (cd "$1" && shift && exec "$here/wine_run.sh" "$SELFPACK_WINDOWS_BUILD/detached.exe" "$@") & }
stub_dir=$work/stub
mkdir -p "$stub_dir"
"$SELFPACK_MAKER" -q --system windows -o "$stub_dir/Big.exe" "$work/Big"
# An installer of many small files, each created in its turn: its unpacking takes many seconds too.
mkdir -p "$work/Setup"
for i in $(seq -w 1 4000); do echo "$i" > "$work/Setup/f$i.txt"; done
{ echo 'Terms of use'; seq -f 'line %g' 1 40; } > "$work/licence.txt"
"$SELFPACK_MAKER" -q --system windows --title 'Big Setup' --license "$work/licence.txt" -o "$stub_dir/Setup.exe" "$work/Setup"
rm -r "$work/Setup"
rm -r "$work/Big"
# Its progress window comes once the unpacking takes a moment: the executable's name, a bar, the
# file being written, Cancel. Cancel stops the unpacking, removes the file being written and says so.
windowed "$stub_dir" ./Big.exe
stub=$!
poll 60 "the progress window" has_window Big.exe
sleep 2
import -display "$DISPLAY" -window root "$shots/stub-progress.png"
key "$(window_id Big.exe)" Escape
poll 30 "the report that the unpacking stopped" has_window Big
import -display "$DISPLAY" -window root "$shots/stub-stopped.png"
key "$(window_id Big)" Return
status=0
wait "$stub" || status=$?
[ "$status" = 1 ] || fail "a cancelled unpacking ended with status $status"
[ -z "$(ls -A "$stub_dir/Big" 2>/dev/null)" ] || fail "a cancelled unpacking left: $(ls -lA "$stub_dir/Big")"

# With a title and a licence: the licence in a dialog of that title first, then the progress window
# under the title too; Cancel keeps the files already out, whole, and nothing of the one being written.
windowed "$stub_dir" ./Setup.exe
stub=$!
poll 60 "the licence" has_window 'Big Setup'
licence=$(window_id 'Big Setup')
sleep 1
import -display "$DISPLAY" -window root "$shots/stub-licence.png"
key "$licence" Return
poll 60 "the titled progress window" bash -c "id=\$(xdotool search --name '^Big Setup\$' | head -n 1); [ -n \"\$id\" ] && [ \"\$id\" != $licence ]"
sleep 2
import -display "$DISPLAY" -window root "$shots/stub-progress-title.png"
key "$(window_id 'Big Setup')" Escape
poll 30 "the report that the unpacking stopped" has_window Setup
key "$(window_id Setup)" Return
status=0
wait "$stub" || status=$?
[ "$status" = 1 ] || fail "a cancelled installer ended with status $status"
# What came out before the stop is whole, and nothing is left of the file being written.
python3 - "$stub_dir/Setup" <<'PY' || fail "a cancelled installer left a part of a file: $(ls -A "$stub_dir/Setup" | grep -v '^f[0-9]*\.txt$')"
import os, sys
names = os.listdir(sys.argv[1])
sys.exit(any(not (n.startswith("f") and n.endswith(".txt")) or
             open(os.path.join(sys.argv[1], n)).read() != n[1:-4] + "\n" for n in names) or len(names) >= 4000)
PY

# Its options' texts in boxes: the help, an option it does not know, a listing too long for a box
# (in one that scrolls) and a test. Each box closes with Enter and the status is the option's.
mkdir -p "$work/Docs"
for i in $(seq -w 1 60); do echo "$i" > "$work/Docs/file-$i.txt"; done
"$SELFPACK_MAKER" -q --system windows -o "$stub_dir/Docs.exe" "$work/Docs"
for case in "help:0:/?" "unknown:2:--bogus" "list:0:--list" "test:0:--test"; do
    IFS=: read -r shot expected option <<<"$case"
    windowed "$stub_dir" ./Docs.exe "$option"
    stub=$!
    poll 30 "the box of $option" has_window Docs
    sleep 1
    import -display "$DISPLAY" -window root "$shots/stub-$shot.png"
    key "$(window_id Docs)" Return
    status=0
    wait "$stub" || status=$?
    [ "$status" = "$expected" ] || fail "Docs.exe $option ended with status $status"
done
[ ! -e "$stub_dir/Docs" ] || fail "an option unpacked the archive"

# An executable with encrypted files asks for the password in its dialog: the caption names the
# entry, the typed characters show as "*"; a wrong password asks again, the right one unpacks.
: "${SELFPACK_MAKER:?}"
printf 'Sesame 9\n' >"$work/pw.txt"
(cd "$work" && TMPDIR="$work" "$SELFPACK_MAKER" -q --system windows --password-file pw.txt -o Secret.exe Photos) ||
    fail "the encrypted executable was not made"
dialog_id() { xdotool search --name '^Password for' 2>/dev/null | head -n 1; }
has_dialog() { [ -n "$(dialog_id)" ]; }
# The dialog `$1` no longer on the display (after an answer it closes before the next one opens).
closed() { ! xdotool search --name '^Password for' 2>/dev/null | grep -qx "$1"; }
# Focus may be refused while a window is still being mapped: tried until it is taken.
focus() { xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1" 2>/dev/null; }
# Started as a double-click starts it, without standard handles: with them it would take the answers
# for a script (no one to ask).
(cd "$work" && exec "$here/wine_run.sh" start /wait /unix "$work/Secret.exe") &
app=$!
poll 60 "the password dialog" has_dialog
dialog=$(dialog_id)
[ "$(xdotool getwindowname "$dialog")" = 'Password for "sub/one.txt"' ] || fail "caption $(xdotool getwindowname "$dialog")"
poll 20 "the password dialog to take the focus" focus "$dialog"
xdotool type --delay 20 'wrong'
sleep 1
import -display "$DISPLAY" -window root "$shots/password.png"
xdotool key Return
poll 30 "the dialog of the wrong password to close" closed "$dialog"
poll 20 "the dialog to ask again" has_dialog
dialog=$(dialog_id)
poll 20 "the password dialog to take the focus" focus "$dialog"
xdotool type --delay 20 'Sesame 9'
xdotool key Return
poll 60 "the executable to end" sh -c "! kill -0 $app"
wait "$app" || fail "the executable ended with status $?"
app=
[ "$(cat "$work/Secret/sub/one.txt" 2>/dev/null)" = one ] || fail "sub/one.txt was not unpacked: $(ls -R "$work/Secret" 2>&1)"
echo "ok"

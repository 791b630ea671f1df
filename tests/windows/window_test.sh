#!/usr/bin/env bash
# The Windows maker's window under Wine on a virtual display: caption and size, the Korean captions
# (screenshots are kept in SCREENSHOTS), the empty-folder message, a build through the field and
# Enter with the output next to the maker, and Escape closing the program; then the password dialog of
# an encrypted executable.
#
#   window_test.sh SCREENSHOTS
set -euo pipefail
: "${SELFPACK_WINDOWS_BUILD:?}" "${WINEPREFIX:?}"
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
        [ $SECONDS -lt $deadline ] || fail "timed out waiting for $what"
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

# Escape ends the program.
key "$win" Escape
poll 30 "the program to end" sh -c "! kill -0 $app"
wait "$app" || fail "the maker ended with status $?"
app=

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

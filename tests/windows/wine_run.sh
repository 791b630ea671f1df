#!/usr/bin/env bash
# Runs a Windows program under Wine in the tests' private prefix (WINEPREFIX), quietly; with
# --prepare, makes the prefix once (a prefix left by an earlier run is used again); with --restart,
# ends the prefix's server and waits for it, so that the next program starts a fresh session. Library
# load orders in SELFPACK_DLL_OVERRIDES ("version=n,b") are added to the prefix's own.
set -euo pipefail
: "${WINEPREFIX:?}"
WINE=${WINE:-wine64}
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=${SELFPACK_DLL_OVERRIDES:+;$SELFPACK_DLL_OVERRIDES}"
wineserver=$(dirname "$(readlink -f "$(command -v "$WINE")")")/wineserver
if [ "${1:-}" = --restart ]; then
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
  exit 0
fi
if [ "${1:-}" = --prepare ]; then
  [ -f "$WINEPREFIX/.selfpack-ready" ] && exit 0
  rm -rf "$WINEPREFIX"
  mkdir -p "$(dirname "$WINEPREFIX")"
  "$WINE" wineboot --init >/dev/null 2>&1
  "$wineserver" -w || true
  test -d "$WINEPREFIX/drive_c/windows"
  # Wine's own faces have no Hangul: the dialog faces fall back to a Korean one.
  nanum=/usr/share/fonts/truetype/nanum/NanumGothic.ttf
  if [ -f "$nanum" ]; then
    cp "$nanum" "$WINEPREFIX/drive_c/windows/Fonts/"
    for face in Tahoma "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft Sans Serif"; do
      "$WINE" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
        /v "$face" /t REG_MULTI_SZ /d 'NanumGothic.ttf,NanumGothic' /f >/dev/null 2>&1
    done
    "$wineserver" -w || true
  fi
  touch "$WINEPREFIX/.selfpack-ready"
  exit 0
fi
exec "$WINE" "$@"

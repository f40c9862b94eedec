#!/usr/bin/env bash
# wine-prefix.sh PREFIX: creates a 64-bit Wine prefix once (safe to call from parallel tests).
# Mono and Gecko are disabled so Wine never asks to install them.
set -euo pipefail
prefix=$1
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
if [ -f "$prefix/.stereoloom-ready" ]; then exit 0; fi
rm -rf "$prefix"
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
/usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
/usr/lib/wine/wineserver -w || true
[ -d "$prefix/drive_c/windows/system32" ] || { echo "wine-prefix.sh: wineboot made no prefix at $prefix" >&2; exit 1; }
touch "$prefix/.stereoloom-ready"

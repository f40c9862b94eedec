#!/usr/bin/env bash
# run_unload.sh PREFIX PROGRAM: runs the unload test under Wine, no display, with the
# opengl32.dll next to the program taking the place of Wine's own.
set -euo pipefail
prefix=$1; shift
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="opengl32=n,b;mscoree,mshtml="
unset DISPLAY
exec /usr/lib/wine/wine64 "$@"

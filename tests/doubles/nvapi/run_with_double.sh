#!/usr/bin/env bash
# run_with_double.sh SHARED_PREFIX WORK DOUBLE DECOY PROGRAM [ARGS...]
# Runs a Windows program under Wine in WORK/prefix, a copy of the shared prefix whose system32
# holds DOUBLE as nvapi64.dll, with the program in WORK/program beside DECOY, also named
# nvapi64.dll. The copy hard-links the shared prefix's files; the registry files, which Wine
# rewrites, are real copies, so the shared prefix never changes.
set -euo pipefail
shared=$1 work=$2 double=$3 decoy=$4 program=$5
shift 5
wine=/usr/lib/wine/wine64 wineserver=/usr/lib/wine/wineserver

prefix=$work/prefix
rm -rf "$work"
mkdir -p "$work/program"
cp -al "$shared" "$prefix"
for reg in "$prefix"/*.reg; do
  rm -f "$reg"
  cp "$shared/$(basename "$reg")" "$reg"
done
rm -f "$prefix/drive_c/windows/system32/nvapi64.dll"
cp "$double" "$prefix/drive_c/windows/system32/nvapi64.dll"
cp "$program" "$work/program/"
cp "$decoy" "$work/program/nvapi64.dll"

export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
status=0
(cd "$work/program" && "$wine" "./$(basename "$program")" "$@") || status=$?
"$wineserver" -k >/dev/null 2>&1 || true
"$wineserver" -w >/dev/null 2>&1 || true
rm -rf "$work"
exit $status

#!/usr/bin/env bash
# wine-prefix.sh PREFIX: creates a 64-bit Wine prefix once (safe to call from parallel tests).
# Mono and Gecko are disabled so Wine never asks to install them. A wineboot that leaves no
# prefix (its server busy or killed under load) is tried once more and reported as the
# machine's failure, not the product's.
set -euo pipefail
prefix=$1
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
if [ -f "$prefix/.stereoloom-ready" ]; then exit 0; fi
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
for attempt in 1 2; do
  rm -rf "$prefix"
  status=0
  /usr/lib/wine/wine64 wineboot -i >"$prefix.wineboot.log" 2>&1 || status=$?
  /usr/lib/wine/wineserver -w || true
  if [ -d "$prefix/drive_c/windows/system32" ]; then
    touch "$prefix/.stereoloom-ready"
    exit 0
  fi
  echo "environment: wineboot (exit $status) made no prefix at $prefix (attempt $attempt):" >&2
  tail -n 5 "$prefix.wineboot.log" >&2 || true
done
echo "wine-prefix.sh: the environment could not make a Wine prefix at $prefix" >&2
exit 1

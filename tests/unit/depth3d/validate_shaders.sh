#!/usr/bin/env bash
# The shipped stereoShaders/ files: all ten present, each compiles as its stage with
# glslangValidator, every vertex file takes the attribute "vertex", every fragment file writes
# one colour output.
set -uo pipefail
dir=${1:?usage: validate_shaders.sh STEREO_SHADERS_DIR}
status=0
fail() { echo "FAIL: $*"; status=1; }
for program in blurPass clip copy stereo viewDepth; do
  for stage in vert frag; do
    file=$dir/${program}_$stage.c
    [ -f "$file" ] || { fail "$file missing"; continue; }
    out=$(glslangValidator -S "$stage" "$file" 2>&1) || fail "$file does not compile: $out"
    if [ "$stage" = vert ]; then
      grep -Eq '^in vec2 vertex;' "$file" || fail "$file lacks 'in vec2 vertex;'"
    else
      [ "$(grep -Ec '^out vec4 ' "$file")" = 1 ] || fail "$file needs exactly one 'out vec4' output"
    fi
  done
done
[ $status = 0 ] && echo "all stereoShaders files valid"
exit $status

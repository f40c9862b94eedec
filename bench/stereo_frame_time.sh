#!/usr/bin/env bash
# Frame time of the test game at 1920x1080, passed through, in side-by-side stereo through
# the OpenGL presenter and with Depth3D (both eyes from one frame and its depth), in one run
# under Wine (needs the win64 build: ./run demo builds it).
set -euo pipefail
cd "$(dirname "$0")/.."
exec python3 tests/integration/harness.py bench --build build/win64 "$@"

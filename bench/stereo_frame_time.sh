#!/usr/bin/env bash
# Frame time of the test game under Wine, in one run: passed through and in side-by-side stereo
# through the OpenGL presenter at 1280x720 and 1920x1080 with the ratio per presented pair
# against two pass-through frames, what the hidden overlay adds per pair at 1920x1080, and
# Depth3D against its scene passed through (needs the win64 build: ./run demo builds it).
# Options: --repeats N (runs per figure, default 3), --frames N, --depth3d-frames N (0: none),
# --dll PATH, --no-overlay-cost. A build configured with CMAKE_CXX_FLAGS=-DSL_PRESENTER_TIMING
# adds each presenter step's milliseconds per pair.
set -euo pipefail
cd "$(dirname "$0")/.."
exec python3 bench/stereo_frame_time.py "$@"

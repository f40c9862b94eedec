#!/usr/bin/env bash
# Frame time of the test game under Wine, in one run: passed through and in side-by-side stereo
# through the OpenGL presenter at 1280x720 and 1920x1080 with the ratio per presented pair
# against two pass-through frames, what the hidden overlay adds per pair at 1920x1080, and
# Depth3D's cost per frame at 1280x720 and 1920x1080 next to the cost of one full-screen copy
# measured in the same run, and their ratio (needs the win64 build: ./run demo builds it).
# Options: --repeats N (runs per figure, default 3), --frames N, --depth3d-frames N (0: none),
# --dll PATH, --depth3d-dll PATH, --only-depth3d, --no-overlay-cost. A build configured with
# CMAKE_CXX_FLAGS=-DSL_PRESENTER_TIMING adds each presenter step's milliseconds per pair; one
# configured with -DSL_DEPTH3D_TIMING=ON (given as --depth3d-dll) each Depth3D pass's.
set -euo pipefail
cd "$(dirname "$0")/.."
exec python3 bench/stereo_frame_time.py "$@"

#!/usr/bin/env bash
# Frame time of the test game under Wine, in one run: passed through, passed through with
# full-screen copies (the unit of cost: a plain blit of the whole window), and in stereo through
# the OpenGL presenter (side-by-side, top-bottom, row-interleaved, anaglyph) at 1280x720 and
# 1920x1080, with the ratio per presented pair against two pass-through frames and the
# presenter's cost per pair in milliseconds and in copies; what the overlay adds per pair at
# 1920x1080 with the statistics window open (the player's default) and hidden; and Depth3D
# per frame at both sizes next to one full-screen copy of the same size, and their ratio (needs
# the win64 build: ./run demo builds it).
# Options: --repeats N (runs per figure, default 3), --frames N, --depth3d-frames N (0: none),
# --modes 2,4,6,20 (22: the OpenXR virtual screen to the runtime double), --dll PATH, --depth3d-dll PATH, --only-depth3d, --without-overlay-dll PATH, --no-overlay-cost, --compare-dll
# PATH and --compare-without-overlay-dll PATH (another build timed in the same rounds). A build
# configured with CMAKE_CXX_FLAGS=-DSL_PRESENTER_TIMING adds each presenter step's
# milliseconds per pair; one configured with -DSL_DEPTH3D_TIMING=ON (given as --depth3d-dll)
# each Depth3D pass's.
set -euo pipefail
cd "$(dirname "$0")/.."
exec python3 bench/stereo_frame_time.py "$@"

#!/usr/bin/env bash
# Builds everything and runs every test (unit, integration, headless GUI, and the tests
# that run the station in a real window under Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
export QT_QPA_PLATFORM=offscreen
# One X server for the whole run; tests that need a real display read LANE_XVFB_DISPLAY.
. scripts/xvfb.sh
# Most tests wait on simulated lanes rather than compute, and each has loopback addresses and
# a display of its own: twice as many at once as there are cores keeps both cores busy.
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(($(nproc) * 2))" "$@"

#!/usr/bin/env bash
# Builds everything and runs every test (unit, integration, headless GUI, and the tests
# that run the station in a real window under Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
export QT_QPA_PLATFORM=offscreen
# One X server for the whole run; tests that need a real display read LANE_XVFB_DISPLAY.
XVFB_PID=
cleanup() { [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true; }
trap cleanup EXIT
if command -v Xvfb >/dev/null 2>&1; then
  dispfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$dispfile" 2>/dev/null &
  XVFB_PID=$!
  for _ in $(seq 100); do [ -s "$dispfile" ] && break; sleep 0.1; done
  if [ -s "$dispfile" ]; then export LANE_XVFB_DISPLAY=":$(tr -d '[:space:]' <"$dispfile")"; fi
  rm -f "$dispfile"
fi
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" "$@"

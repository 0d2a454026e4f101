#!/usr/bin/env bash
# The station's main job on its embedded default: the simulated lane (lanesim) on loopback
# and the station window (lanestation) in the lane's runtime folder, with the local SQLite
# database. Log in (admin / Dimensor1001), start the scanners, build the background, enter
# a vehicle and start measuring: whenever the station starts measuring, the lane drives a
# vehicle through (VEHICLE, default boxtruck, at SPEED mm/s). Lines typed here go to the
# simulator ("drive bus 900", "noise 8", see README).
#
# Without a display, or with --headless, the measuring loop runs without the window
# (vmeasure live): it learns the empty lane, arms, a vehicle drives through and the result
# is printed.
#   scripts/run.sh [--headless] [vmeasure live options]     VEHICLE=bus FRONT=lms511 scripts/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
HEADLESS=0
if [ "${1:-}" = "--headless" ]; then
  HEADLESS=1
  shift
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then HEADLESS=1; fi

# Only what runs is installed and built; the build shows its progress.
scripts/install-deps.sh --run
BUILD_DIR=${BUILD_DIR:-build}
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
if [ "$HEADLESS" = 1 ]; then
  cmake --build "$BUILD_DIR" --target lanesim vmeasure
else
  cmake --build "$BUILD_DIR" --target lanesim lanestation
fi
BIN=$PWD/$BUILD_DIR/bin

WORK=$(mktemp -d)
SIM=
FORWARD=
cleanup() {
  [ -n "$FORWARD" ] && kill "$FORWARD" 2>/dev/null || true
  [ -n "$SIM" ] && kill "$SIM" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
"$BIN/lanesim" prepare "$WORK/rt" --front "${FRONT:-rod4}" >/dev/null
mkfifo "$WORK/sim.in"
"$BIN/lanesim" run --runtime "$WORK/rt" --truth "$WORK/rt/truth.jsonl" <"$WORK/sim.in" 2>"$WORK/sim.log" &
SIM=$!
exec 3>"$WORK/sim.in"
cd "$WORK/rt/station"
export XDG_CONFIG_HOME="$WORK/rt/config" LANE_DATA_ROOT="$WORK/rt"
DRIVE="drive ${VEHICLE:-boxtruck} ${SPEED:-1000}"

status=0
if [ "$HEADLESS" = 1 ]; then
  # The vehicle starts as soon as the station reports itself armed.
  "$BIN/vmeasure" live --count 1 --background learn --timeout 120 "$@" \
    2> >(while IFS= read -r line; do
           echo "$line" >&2
           if [[ $line == *": armed" ]]; then echo "$DRIVE" >&3; fi
         done) || status=$?
else
  echo "lane running in $WORK/rt; log in as admin / Dimensor1001; typed lines go to the lane" >&2
  if [ -t 0 ]; then
    (while IFS= read -r line; do echo "$line" >&3; done) &
    FORWARD=$!
  fi
  "$BIN/lanestation" </dev/null \
    2> >(while IFS= read -r line; do
           echo "$line" >&2
           if [[ $line == *"measuring armed"* ]]; then echo "$DRIVE" >&3; fi
         done) || status=$?
fi
echo quit >&3
wait "$SIM" || true
SIM=
exit $status

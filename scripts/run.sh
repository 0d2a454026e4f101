#!/usr/bin/env bash
# The station's main job on its embedded default: a simulated lane (lanesim) on loopback,
# the station's measuring loop (vmeasure live) started in the lane's runtime folder; it
# learns the empty lane, arms, a box truck drives through, and the result is printed.
#   scripts/run.sh [vmeasure live options, e.g. --json]      VEHICLE=bus scripts/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh >/dev/null
BIN=$PWD/build/bin
WORK=$(mktemp -d)
SIM=
cleanup() {
  [ -n "$SIM" ] && kill "$SIM" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
"$BIN/lanesim" prepare "$WORK/rt" --front "${FRONT:-rod4}" >/dev/null
mkfifo "$WORK/sim.in"
"$BIN/lanesim" run --runtime "$WORK/rt" <"$WORK/sim.in" 2>"$WORK/sim.log" &
SIM=$!
exec 3>"$WORK/sim.in"
cd "$WORK/rt/station"
# The vehicle starts as soon as the station reports itself armed.
XDG_CONFIG_HOME="$WORK/rt/config" LANE_DATA_ROOT="$WORK/rt" \
  "$BIN/vmeasure" live --count 1 --background learn --timeout 120 "$@" \
  2> >(while IFS= read -r line; do
         echo "$line" >&2
         if [[ $line == *": armed" ]]; then echo "drive ${VEHICLE:-boxtruck} 1000" >&3; fi
       done)
status=$?
echo quit >&3
wait "$SIM" || true
SIM=
exit $status

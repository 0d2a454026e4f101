#!/usr/bin/env bash
# Speed study of the live lane: vehicles driven through the simulated lane one after the
# other, the station's maximum measured speed (both sides) against the simulator's truth.
# Binds the lane's fixed loopback ports, so run it in a network namespace of your own:
#   /work/tools/nsrun <name> bench/speed_study.sh [REPEATS] [SPEED mm/s ...]
# Defaults: 3 passages at each of 200, 800 and 1250 mm/s. Prints one line per passage and
# the largest error per speed. VEHICLE (default boxtruck) names the vehicle, FRONT the front
# device (rod4, lms511, rsl430, none); KEEP=1 keeps the runtime folder with the records.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${BUILD_DIR:-build}/bin
BIN=$(cd "$BIN" && pwd)
repeats=${1:-3}
shift || true
speeds=("$@")
[ ${#speeds[@]} -eq 0 ] && speeds=(200 800 1250)
plan=()
for s in "${speeds[@]}"; do for ((i = 0; i < repeats; i++)); do plan+=("$s"); done; done

WORK=$(mktemp -d)
SIM=
cleanup() {
  [ -n "$SIM" ] && kill "$SIM" 2>/dev/null || true
  if [ -n "${KEEP:-}" ]; then echo "records kept in $WORK/rt/station/Datas" >&2; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
"$BIN/lanesim" prepare "$WORK/rt" --front "${FRONT:-rod4}" >/dev/null
mkfifo "$WORK/sim.in"
"$BIN/lanesim" run --runtime "$WORK/rt" --truth "$WORK/truth.jsonl" <"$WORK/sim.in" 2>"$WORK/sim.log" &
SIM=$!
exec 3>"$WORK/sim.in"
printf '%s\n' "${plan[@]}" >"$WORK/plan"
(
  cd "$WORK/rt/station"
  # Each time the station arms, the next truck of the plan drives.
  XDG_CONFIG_HOME="$WORK/rt/config" LANE_DATA_ROOT="$WORK/rt" \
    "$BIN/vmeasure" live --count ${#plan[@]} --json --background learn --timeout 300 \
    2> >(n=0; while IFS= read -r line; do
           if [[ $line == *": armed" ]]; then
             n=$((n + 1)); echo "drive ${VEHICLE:-boxtruck} $(sed -n "${n}p" "$WORK/plan")" >&3
           fi
         done) >"$WORK/results.jsonl" || true
)
echo quit >&3
wait "$SIM" || true
SIM=
paste -d ' ' "$WORK/plan" <(sed -n 's/.*"maxSpeed":{"left":\([0-9.]*\),"right":\([0-9.]*\)}.*/\1 \2/p' "$WORK/results.jsonl" \
  | head -n ${#plan[@]}) | awk '
  { err = 0; for (i = 2; i <= 3; i++) { e = ($i - $1) / $1 * 100; if (e < 0) e = -e; if (e > err) err = e }
    printf "truth %5d mm/s  measured left %7.1f right %7.1f  error %5.2f %%\n", $1, $2, $3, err
    if (err > worst[$1]) worst[$1] = err }
  END { for (s in worst) printf "largest error at %d mm/s: %.2f %%\n", s, worst[s] }'

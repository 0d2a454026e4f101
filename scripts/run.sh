#!/usr/bin/env bash
# The station's main job on its embedded default: measure the bundled box-truck
# recording with the offline pipeline and print the result.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh >/dev/null
ROOT=$PWD
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/station" "$WORK/C/VMTemp"
cd "$WORK/station"
export LANE_DATA_ROOT="$WORK"
"$ROOT/build/bin/vmeasure" measure "$ROOT/samples/boxtruck/R20260101_100000\$0.rec" --ini "$ROOT/samples/DIR4azezAduzed.ini" "$@"

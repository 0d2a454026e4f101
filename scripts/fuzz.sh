#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs them one after another,
# each for SECONDS (default 600) at the lowest priority, starting from the checked-in
# corpus under tests/data/fuzz/. Findings land in build-fuzz/findings/<target>/; each run's
# last lines in build-fuzz/fuzz-<target>.log. Afterwards `scripts/fuzz.sh --merge TARGET`
# folds the run's new inputs, minimised, back into the checked-in corpus.
#
#   scripts/fuzz.sh [--seconds N] [TARGET...]      (default: every target over outside input)
#   scripts/fuzz.sh --merge TARGET...
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-fuzz
seconds=600
merge=0
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --merge) merge=1; shift ;;
    *) targets+=("$1"); shift ;;
  esac
done
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(sed -n 's/^ *\(fuzz_[a-z0-9_]*\):.*/\1/p' fuzz/FuzzTargets.cmake)
fi

scripts/install-deps.sh
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLANE_BUILD_FUZZERS=ON -DLANE_BUILD_GUI=OFF -DLANE_BUILD_TESTS=OFF -DLANE_BUILD_BENCH=OFF
fi

for t in "${targets[@]}"; do
  corpus=$root/tests/data/fuzz/${t#fuzz_}
  work=$build/corpus/$t
  if [ $merge -eq 1 ]; then
    # The checked-in corpus keeps its files; only inputs that add coverage join it.
    "$build/bin/$t" -merge=1 "$corpus" "$work" > "$build/merge-$t.log" 2>&1
    echo "$t: $(ls "$corpus" | wc -l) files in the corpus"
    continue
  fi
  if ! nice -n 19 cmake --build "$build" --target "$t" -j2 > "$build/build-$t.log" 2>&1; then
    echo "$t: does not build, see $build/build-$t.log"
    continue
  fi
  mkdir -p "$work" "$build/findings/$t"
  # A fresh copy of the corpus each run, so the checked-in one changes only by --merge.
  cp -n "$corpus"/* "$work"/ 2>/dev/null || true
  set +e
  nice -n 19 "$build/bin/$t" "$work" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$build/findings/$t/" > "$build/fuzz-$t.log" 2>&1
  status=$?
  set -e
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/fuzz-$t.log" | tail -1)
  echo "$t: exit $status, ${runs:-?} runs in ${seconds} s, corpus $(ls "$work" | wc -l), findings $(ls "$build/findings/$t" | wc -l)"
done

#!/usr/bin/env bash
# Builds the lane with ThreadSanitizer in its own build folder (build-tsan/, or TSAN_BUILD_DIR)
# and runs the tests that drive the acquisition threads, the engine's worker and device
# thread, the window and the calibration page against the simulated lane. Every report
# (also the simulator's) goes to <build>/tsan-report.<pid>; the script prints a summary and
# fails when there is one or a test failed. Long: run it alone, it is niced.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
BUILD_DIR=${TSAN_BUILD_DIR:-build-tsan}
TESTS=(tst_pipeline tst_devices_sensors tst_rod4scanner tst_front tst_lms511 tst_rsl430 tst_live_lane
       tst_calibrationpage tst_calibration_live tst_workflow tst_measuringworkflow tst_window_lane
       tst_window_integration)
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLANE_ENABLE_TSAN=ON
fi
nice -n 19 cmake --build "$BUILD_DIR" --target lanesim "${TESTS[@]}"

export QT_QPA_PLATFORM=offscreen
. scripts/xvfb.sh

rm -f "$BUILD_DIR"/tsan-report.*
# Suppressions name Qt's own internals only (tests/tsan.supp says which and why).
# die_after_fork=0: QProcess starts a child with a vfork-style clone that shares the
# parent's memory until it execs; ThreadSanitizer's after-fork bookkeeping, done in the
# child, then marks the test process itself as a forked child, which dies at its next
# thread start (a lane test stopped after its first simulator start). The child starts no
# thread before it execs.
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp log_path=$PWD/$BUILD_DIR/tsan-report halt_on_error=0 second_deadlock_stack=1 die_after_fork=0"
# A test run as several (tst_live_lane.<function>) is matched with its parts.
regex="^($(IFS='|'; echo "${TESTS[*]}"))(\\..*)?\$"
status=0
nice -n 19 ctest --test-dir "$BUILD_DIR" -R "$regex" --output-on-failure || status=$?

shopt -s nullglob
reports=("$BUILD_DIR"/tsan-report.*)
if [ ${#reports[@]} -gt 0 ]; then
  echo "ThreadSanitizer reports: ${#reports[@]} file(s)"
  grep -h "SUMMARY: ThreadSanitizer" "${reports[@]}" | sort | uniq -c | sort -rn
  status=1
else
  echo "ThreadSanitizer reports: none"
fi
exit $status

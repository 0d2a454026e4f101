# Sourced by the test scripts: starts one X server for the run and exports
# LANE_XVFB_DISPLAY, which the tests that need a real X display read. The server ends with
# the script that sourced this.
XVFB_PID=
stop_xvfb() { [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true; }
trap stop_xvfb EXIT
if command -v Xvfb >/dev/null 2>&1; then
  dispfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$dispfile" 2>/dev/null &
  XVFB_PID=$!
  for _ in $(seq 100); do [ -s "$dispfile" ] && break; sleep 0.1; done
  if [ -s "$dispfile" ]; then export LANE_XVFB_DISPLAY=":$(tr -d '[:space:]' <"$dispfile")"; fi
  rm -f "$dispfile"
fi

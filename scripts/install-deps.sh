#!/usr/bin/env bash
# Installs the Debian 12 packages the station needs to build, run and test.
# Does nothing when everything is already there, so it is cheap to call first.
#   scripts/install-deps.sh          everything (build, run, tests, benchmarks, fuzzers)
#   scripts/install-deps.sh --run    only what building and running the programs needs
set -euo pipefail

# Building and running the programs (the benchmarks are configured with them); `file` for
# the Debian package, whose libraries cpack looks up with it.
RUN_PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache file
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libqt6sql6-sqlite libqt6sql6-odbc
  qt6-serialport-dev qt6-5compat-dev libqt6svg6
  libjpeg-dev libglu1-mesa-dev libgl1-mesa-dev libgl1-mesa-dri libegl1-mesa-dev
  gsoap libgsoap-dev unixodbc libsqliteodbc
  libbenchmark-dev fonts-wqy-microhei
)
# The tests besides: a display, input, PDF tools, a database server.
TEST_PACKAGES=(
  xvfb xauth
  xdotool x11-apps poppler-utils
  postgresql-15 odbc-postgresql
)
# The fuzzers' compiler and its libFuzzer runtime (scripts/fuzz.sh). Installed with the tests: the
# program check among them covers fuzz.sh too and needs its packages on the machine.
FUZZ_PACKAGES=(
  clang libclang-rt-14-dev
)

wanted=("${RUN_PACKAGES[@]}")
case "${1:-}" in
  --run) ;;
  "") wanted+=("${TEST_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}") ;;
  *) echo "usage: install-deps.sh [--run]" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# Without an fsync per unpacked file: a fresh machine installs several hundred packages, and a
# crash half-way leaves an install to repeat either way.
$SUDO apt-get install -y -qq --no-install-recommends -o Dpkg::Options::=--force-unsafe-io "${missing[@]}"

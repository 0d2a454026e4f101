#!/usr/bin/env bash
# The proof that the README's commands work on a fresh machine: a clean Debian 12 root made
# with debootstrap from this machine's own package source, the committed project copied
# into it, then in it
#   1. scripts/run.sh               (packages and build to the window; then --headless: one
#                                    measured passage)
#   2. scripts/test.sh              (packages, the whole build, every test)
# each in a clean root of its own (so the test command's time is all in: its packages, the
# whole build and the tests), with their times; then the Debian package built there is
# installed into a further clean root, where `vmeasure measure` measures a bundled sample and
# `lanesim prepare` makes a lane.
#
# Run as root; it takes long and uses both cores:  nice -n 19 scripts/fresh-root.sh [WORKDIR]
# WORKDIR (default /var/tmp/lane-fresh-root) is removed and made anew. KEEP=1 keeps it.
#
# Packages come over the network as on a fresh machine. Everything after the packages runs
# in a network namespace of its own (only its loopback), so the lane's fixed loopback ports
# never meet those of tests running on this machine at the same time.
set -euo pipefail
cd "$(dirname "$0")/.."
SRC=$PWD
WORK=${1:-/var/tmp/lane-fresh-root}
[ "$(id -u)" -eq 0 ] || { echo "fresh-root: run as root (debootstrap, chroot)" >&2; exit 1; }
# Its mounts live in a mount namespace of its own and end with it.
if [ -z "${FRESH_ROOT_PRIVATE:-}" ]; then
  exec env FRESH_ROOT_PRIVATE=1 unshare --mount --propagation=private "$0" "$@"
fi

# The proof's own tools (git takes the committed files, ip raises the loopback of a network
# namespace); a station needs none of them.
export DEBIAN_FRONTEND=noninteractive
if ! command -v debootstrap >/dev/null || ! command -v git >/dev/null || ! command -v ip >/dev/null; then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends debootstrap git iproute2
fi

# This machine's own source: the first Debian mirror apt uses here.
MIRROR=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | grep -v security | head -n1)
[ -n "$MIRROR" ] || MIRROR=$(sed -n 's/^deb \(\[[^]]*\] \)\?\([^ ]*\) bookworm .*/\2/p' /etc/apt/sources.list 2>/dev/null | head -n1)
[ -n "$MIRROR" ] || { echo "fresh-root: no Debian mirror found in apt's sources" >&2; exit 1; }

ROOT=$WORK/root      # where the run command runs
TROOT=$WORK/troot    # where the test command runs
CLEAN=$WORK/clean    # where the package is installed
mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -R "${mounted[i]}" 2>/dev/null || true; done
  # Never delete through a mount that is still there: /dev is this machine's own.
  if grep -q " $WORK/" /proc/self/mounts; then
    echo "fresh-root: mounts left under $WORK; not removed" >&2
  elif [ -z "${KEEP:-}" ]; then
    rm -rf --one-file-system "$WORK"
  fi
}
trap cleanup EXIT

now() { date +%s; }
stamp() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }

# The root's /proc, /dev, /dev/pts and /dev/shm (Xvfb and Qt's shared memory need them).
bind_system() {
  local r=$1
  mount -t proc proc "$r/proc" && mounted+=("$r/proc")
  mount --rbind /dev "$r/dev" && mount --make-rslave "$r/dev" && mounted+=("$r/dev")
  mount -t tmpfs -o mode=1777 shm "$r/dev/shm" && mounted+=("$r/dev/shm")
  cp /etc/resolv.conf "$r/etc/resolv.conf"
}

# Runs a command as root in the root, with the environment of a fresh login.
in_root() {
  local r=$1; shift
  chroot "$r" /usr/bin/env -i HOME=/root TERM="${TERM:-dumb}" LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

# The same, without the network: its own namespace with only its loopback up.
in_root_offline() {
  local r=$1; shift
  unshare --net sh -c 'ip link set lo up && exec "$@"' sh \
    chroot "$r" /usr/bin/env -i HOME=/root TERM="${TERM:-dumb}" LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

rm -rf --one-file-system "$WORK"
mkdir -p "$WORK"
echo "== debootstrap bookworm from $MIRROR"
t0=$(now)
debootstrap --variant=minbase bookworm "$ROOT" "$MIRROR" >"$WORK/debootstrap.log" 2>&1 \
  || { tail -n 20 "$WORK/debootstrap.log" >&2; exit 1; }
# apt in the root uses what apt uses here (with the security updates).
rm -f "$ROOT/etc/apt/sources.list"
cp /etc/apt/sources.list.d/debian.sources "$ROOT/etc/apt/sources.list.d/" 2>/dev/null \
  || cp /etc/apt/sources.list "$ROOT/etc/apt/sources.list"
cp -a "$ROOT" "$CLEAN"
cp -a "$ROOT" "$TROOT"
echo "clean root ready in $(stamp $(($(now) - t0)))"

# The project as a clone gets it: committed files only.
for r in "$ROOT" "$TROOT"; do
  mkdir -p "$r/src"
  git -C "$SRC" archive HEAD | tar -x -C "$r/src"
done
bind_system "$ROOT"

echo "== scripts/run.sh"
t0=$(now)
# Packages need the network; then the same command finds them there and goes on offline.
in_root "$ROOT" /src/scripts/install-deps.sh --run
tpk=$(($(now) - t0))
# With a display run.sh builds the lane and the station program, then opens the window (a
# clean root has no display): the time to the window is that of the packages and that build,
# with the same commands run.sh uses.
in_root_offline "$ROOT" sh -c 'cmake -S /src -B /src/build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null && cmake --build /src/build --target lanesim lanestation' \
  >"$WORK/window.log" 2>&1 || { tail -n 20 "$WORK/window.log" >&2; exit 1; }
twin=$(($(now) - t0))
echo "to the station window: $(stamp $twin) (packages $(stamp $tpk))"
# Then run.sh --headless from there: it adds vmeasure and measures one passage.
t1=$(now)
status=0
in_root_offline "$ROOT" /src/scripts/run.sh --headless || status=$?
trun=$(($(now) - t1))
echo "run.sh --headless on top: exit $status after $(stamp $trun)"
[ "$status" -eq 0 ] || exit 1

echo "== scripts/test.sh (in a clean root of its own)"
bind_system "$TROOT"
t0=$(now)
in_root "$TROOT" /src/scripts/install-deps.sh
tpk=$(($(now) - t0))
status=0
in_root_offline "$TROOT" /src/scripts/test.sh || status=$?
ttest=$(($(now) - t0))
echo "test.sh: exit $status after $(stamp $ttest) (packages $(stamp $tpk))"
# The package is tried even after a failed test, so one run shows both.
teststatus=$status

echo "== the Debian package in a clean root"
in_root_offline "$TROOT" sh -c 'cd /src/build && cpack -G DEB' >"$WORK/cpack.log" 2>&1 \
  || { tail -n 20 "$WORK/cpack.log" >&2; exit 1; }
deb=$(ls "$TROOT"/src/build/*.deb | head -n1)
cp "$deb" "$CLEAN/tmp/"
bind_system "$CLEAN"
t0=$(now)
in_root "$CLEAN" sh -c "apt-get update -qq && apt-get install -y -qq /tmp/$(basename "$deb")" >"$WORK/apt.log" 2>&1 \
  || { tail -n 20 "$WORK/apt.log" >&2; exit 1; }
echo "apt install ./$(basename "$deb"): $(stamp $(($(now) - t0)))"
# The sample the package bundles, measured in a copy (the pictures go beside it).
in_root_offline "$CLEAN" sh -c 'cp -r /usr/share/lanestation/samples /tmp/s && cd /tmp/s && /usr/bin/vmeasure measure "$(ls boxtruck/*0.rec)" --ini DIR4azezAduzed.ini'
in_root_offline "$CLEAN" /usr/bin/lanesim prepare /tmp/lane
if [ "$teststatus" -ne 0 ]; then
  echo "fresh-root: to the window $(stamp $twin) (goal 4m00s), run.sh --headless on top $(stamp $trun), test.sh FAILED after $(stamp $ttest)"
  exit 1
fi
echo "fresh-root: to the window $(stamp $twin) (goal 4m00s), run.sh --headless on top $(stamp $trun), test.sh $(stamp $ttest) (goal 12m00s), both passed"

#!/usr/bin/env bash
# scripts/unity-names.sh against batches compiled here as the build compiles them: it must
# name both names that first.cpp and second.cpp share, and pass a batch whose files share none.
#   unity_names_check.sh SOURCE_DIR CXX
set -euo pipefail
src=${1:?source dir}
cxx=${2:?compiler}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

batch() {
  local dir=$work/$1/CMakeFiles/t.dir/Unity
  shift
  mkdir -p "$dir"
  for f in "$@"; do echo "#include \"$src/tests/data/unity/$f\""; done >"$dir/unity_0_cxx.cxx"
  "$cxx" -O2 -g -fkeep-static-functions -c "$dir/unity_0_cxx.cxx" -o "$dir/unity_0_cxx.cxx.o"
}
fail() { echo "FAIL: $*" >&2; exit 1; }

batch clash first.cpp second.cpp
batch clean first.cpp third.cpp

status=0
out=$("$src/scripts/unity-names.sh" "$work/clash") || status=$?
[ "$status" -eq 1 ] || fail "shared names: exit $status, expected 1; output: $out"
for name in scaled offset; do
  grep -q "^  $name: file-local in .*/first.cpp, also defined in .*/second.cpp$" <<<"$out" \
    || fail "$name not reported as shared; output: $out"
done

status=0
out=$("$src/scripts/unity-names.sh" "$work/clean") || status=$?
[ "$status" -eq 0 ] || fail "no shared name: exit $status, expected 0; output: $out"
echo "unity-names: both shared names found, the clean batch passes"

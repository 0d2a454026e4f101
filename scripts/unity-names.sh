#!/usr/bin/env bash
# Finds file-local names that files of one unity batch share. In a batch, the files are
# compiled as one: a second file-local function of the same name joins the first one's
# overloads and a call may silently pick the other file's function. Every function a batch
# file defines is listed from the batch's object (the build keeps file-local functions in it
# even when inlined or unused) with the file that defines it; a name that is file-local in
# one file and also defined by another file of the same batch is reported.
#   scripts/unity-names.sh BUILD_DIR          exit 1 and one line per clash when there is one
set -euo pipefail
build=${1:?usage: unity-names.sh BUILD_DIR}
if [ ! -d "$build" ]; then
  echo "unity-names: no build folder $build" >&2
  exit 2
fi

status=0
objects=0
while IFS= read -r -d '' obj; do
  unit=${obj%.o}
  [ -f "$unit" ] || continue
  # The batch's own sources, as the unity file includes them.
  sources=$(sed -n 's/^#include "\(.*\)"$/\1/p' "$unit")
  [ "$(printf '%s\n' "$sources" | grep -c .)" -ge 2 ] || continue
  objects=$((objects + 1))
  listing=$(nm -C -l --defined-only "$obj") || { echo "unity-names: nm failed on $obj" >&2; exit 2; }
  clashes=$(
    {
      printf '%s\n' "$sources" | sed 's/^/SRC\t/'
      printf '%s\n' "$listing" | sed 's/^/SYM\t/'
    } | awk -F'\t' '
    # The name without its parameters, then its last component without template arguments.
    function unqualified(name,    i, c, depth, cut, last) {
      gsub(/\(anonymous namespace\)/, "@anon", name)
      sub(/ \[clone [^]]*\]$/, "", name)
      depth = 0; cut = length(name) + 1
      for (i = 1; i <= length(name); i++) {
        c = substr(name, i, 1)
        if (c == "<") depth++
        else if (c == ">") depth--
        else if (c == "(" && depth == 0) { cut = i; break }
      }
      name = substr(name, 1, cut - 1)
      depth = 0; last = 1
      for (i = 1; i <= length(name); i++) {
        c = substr(name, i, 1)
        if (c == "<") depth++
        else if (c == ">") depth--
        else if (c == ":" && depth == 0 && substr(name, i + 1, 1) == ":") last = i + 2
      }
      name = substr(name, last)
      sub(/<.*$/, "", name)
      return name
    }
    $1 == "SRC" { src[$2] = 1; next }
    $1 == "SYM" {
      split($2, f, " ")
      type = f[2]
      if (type !~ /^[tTwW]$/) next
      name = substr($2, length(f[1]) + length(f[2]) + 3)
      file = $3
      sub(/:[0-9]+( \(discriminator [0-9]+\))?$/, "", file)
      if (!(file in src)) next
      # Lambdas, operators and the compiler own helpers are never called by a plain name.
      if (name ~ /\{lambda|operator|^_GLOBAL__|__static_initialization/) next
      full = name; sub(/ \[clone [^]]*\]$/, "", full)
      if (type ~ /[TW]/) external[full] = 1
      n++; names[n] = full; types[n] = type; files[n] = file; base[n] = unqualified(name)
    }
    END {
      for (i = 1; i <= n; i++) {
        if (types[i] != "t" || (names[i] in external)) continue
        for (j = 1; j <= n; j++) {
          if (files[j] == files[i] || base[j] != base[i]) continue
          key = base[i] SUBSEP files[i] SUBSEP files[j]
          if (key in seen) continue
          seen[key] = 1
          printf "%s: file-local in %s, also defined in %s\n", base[i], files[i], files[j]
        }
      }
    }')
  if [ -n "$clashes" ]; then
    echo "$obj:"
    printf '%s\n' "$clashes" | sed 's/^/  /'
    status=1
  fi
done < <(find "$build" -path '*/Unity/unity_*_cxx.cxx.o' -print0 | sort -z)

if [ "$objects" -eq 0 ]; then
  echo "unity-names: no unity batch of two files or more under $build" >&2
  exit 2
fi
if [ "$status" -eq 0 ]; then
  echo "unity-names: $objects batches, no file-local name shared"
fi
exit $status

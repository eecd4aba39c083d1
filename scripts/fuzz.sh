#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) into build-fuzz/ and runs them.
#   scripts/fuzz.sh                  short run: every target a few seconds over its corpus and fresh inputs
#   scripts/fuzz.sh long [TARGET]    long run: 1,000,000 executions or 30 minutes per target
#   FUZZ_SECONDS=N                   seconds per target in the short run (default 4)
#   FUZZ_LONG_SECONDS=N              time cap per target in the long run (default 1800)
#   FUZZ_TMPDIR=DIR                  where each target makes its private work folder (default /dev/shm when it
#                                    is a writable folder, else TMPDIR): the readers that save through the
#                                    durable write flush every input, which a memory file system makes cheap
# The seed corpus is fuzz/corpus/<target>/ (fuzz/make-corpus.sh remakes it); new inputs a run finds go to a
# private folder and are thrown away, crashes are written to build-fuzz/findings/.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$repo/build-fuzz}
mode=${1:-short}
only=${2:-}

"$repo/scripts/setup-deps.sh" >/dev/null
CC=clang-14 CXX=clang++-14 cmake -S "$repo" -B "$build" -DTARVO_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzz_all -j"$(nproc)" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/findings"
"$build/fuzz/fuzz_template_seeds" "$work/generated"

fuzz_tmp=${FUZZ_TMPDIR:-}
if [ -z "$fuzz_tmp" ] && [ -d /dev/shm ] && [ -w /dev/shm ] && [ ! -L /dev/shm ]; then fuzz_tmp=/dev/shm; fi
fuzz_tmp=${fuzz_tmp:-${TMPDIR:-/tmp}}

status=0
for target in "$build"/fuzz/fuzz_*; do
  name=${target##*/fuzz_}
  [ "$name" = template_seeds ] && continue
  [ -n "$only" ] && [ "$name" != "$only" ] && continue
  mkdir -p "$work/$name"
  seeds=()
  for dir in "$repo/fuzz/corpus/$name" "$work/generated/$name"; do [ -d "$dir" ] && seeds+=("$dir"); done
  if [ "$mode" = long ]; then
    limits=(-runs=1000000 -max_total_time="${FUZZ_LONG_SECONDS:-1800}" -print_final_stats=1)
  else
    limits=(-max_total_time="${FUZZ_SECONDS:-4}")
  fi
  if TMPDIR=$fuzz_tmp "$target" "${limits[@]}" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$build/findings/$name-" \
       "$work/$name" "${seeds[@]}" >"$work/$name.log" 2>&1; then
    echo "[fuzz] $name: $(grep -E '^Done [0-9]+ runs' "$work/$name.log" | tail -n 1), $(grep -Eo 'cov: [0-9]+' "$work/$name.log" | tail -n 1)"
  else
    echo "[fuzz] $name: FAILED"
    tail -n 40 "$work/$name.log"
    status=1
  fi
  [ "$mode" = long ] && grep -E 'stat::|DONE' "$work/$name.log" | sed "s/^/[fuzz] $name /"
done
exit $status

#!/usr/bin/env bash
# The uninstall's saves backup (copy, then the byte-for-byte check) against `cp -a` followed by
# `diff -r`, side by side in one run, warm cache, on a saves folder of 2 GB in 20,000
# files (sizes from 4 KiB to 200 KiB, a few folders deep). Target: at least as fast as the peer.
# Then the frame times of the uninstall page while the backup runs on its worker (budget 20 ms).
#   bench/backup.sh [CORPUS_DIR]   (default build/bench-saves; about 2 GB, made once; the copies
#                                   take another 2 GB while the benchmark runs)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/machine.sh
. "$repo/bench/machine.sh"
print_machine
build=${BUILD_DIR:-$repo/build}
corpus=${1:-$build/bench-saves}
tool=$build/bench/bench_backup
[ -x "$tool" ] || { echo "[bench] build it first (cmake --build build --target bench_backup)" >&2; exit 1; }

make_corpus() {
  rm -rf "$corpus" && mkdir -p "$corpus/save"
  echo "[bench] writing 20,000 files, about 2 GB"
  python3 - "$corpus/save" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(7)
block = os.urandom(256 * 1024)
total = 0
for n in range(20000):
    folder = os.path.join(root, f"profile{n % 8}", f"slot{n // 8 % 25:02d}")
    os.makedirs(folder, exist_ok=True)
    size = rng.randint(4 * 1024, 200 * 1024)
    start = rng.randint(0, len(block) - size)
    with open(os.path.join(folder, f"{n:05d}.sav"), "wb") as f:
        f.write(block[start:start + size])
    total += size
print(f"[bench] {total / 2**30:.2f} GiB")
PY
  touch "$corpus/.complete"
}

[ -f "$corpus/.complete" ] || make_corpus
echo "[bench] $(find "$corpus/save" -type f | wc -l) files, $(du -sh "$corpus/save" | cut -f1)"
# The two sides take turns, five times each, so a busy machine weighs on both alike. Each run
# starts with no dirty pages (sync) and no copy.
ours() { "$tool" "$corpus/save" "$corpus/copy"; }
peer() { cp -a "$corpus/save" "$corpus/copy" && diff -r "$corpus/save" "$corpus/copy"; }
ours_total=0; peer_total=0
for round in 1 2 3 4 5; do
  for side in ours peer; do
    rm -rf "$corpus/copy" && sync
    start=$(date +%s.%N)
    $side
    took=$(echo "$(date +%s.%N) - $start" | bc)
    echo "[bench] round $round $side ${took}s"
    if [ $side = ours ]; then ours_total=$(echo "$ours_total + $took" | bc); else peer_total=$(echo "$peer_total + $took" | bc); fi
  done
done
echo "[bench] copy_tree + trees_match mean $(echo "scale=3; $ours_total / 5" | bc)s; cp -a + diff -r mean $(echo "scale=3; $peer_total / 5" | bc)s; peer/ours $(echo "scale=3; $peer_total / $ours_total" | bc)"
rm -rf "$corpus/copy"
"$tool" --frames "$corpus/save" "$corpus/copy"
rm -rf "$corpus/copy"

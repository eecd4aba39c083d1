#!/usr/bin/env bash
# Song conversion against the decoder peer, side by side on this machine:
#   peer         ffmpeg -i song.mp3 -f s16le -y /dev/null   (decoding alone)
#   straight     bench_convert convert GAME song.mp3 OUT    (target: at most 0.8x the peer)
#   interactive  the same with --interactive                 (target: at most 1.8x the peer)
# with the CPU time of each, and the peak memory of each conversion against the decoded PCM
# (target: at most 4x). The song is decoded and encoded at once: the encoders start on the first
# decoded blocks.
# The song is four minutes of synthesised stereo music at 44.1 kHz (chords of plucked and bowed
# voices, bass, drums, noise, rising and falling dynamics), encoded by lame at 192 kbit/s.
#   bench/convert.sh [BUILD_DIR]     (default build/; needs bench_convert, ffmpeg, hyperfine, lame)
# BEFORE=path/to/an/older/bench_convert adds that build's two conversions to the same run, and
# checks that both builds write the same bytes.
# The commands run side by side in ROUNDS hyperfine runs (default 5) of RUNS runs each (default 3):
# a shared machine's speed drifts over a minute, so each ratio to the peer is taken within a round,
# and the median of the rounds' ratios is the figure.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/machine.sh
. "$repo/bench/machine.sh"
print_machine
build=${1:-$repo/build}
tool=$build/bench/bench_convert
runs=${RUNS:-3}
rounds=${ROUNDS:-5}
for program in ffmpeg hyperfine lame python3; do
  command -v "$program" >/dev/null || { echo "[bench] $program is not installed" >&2; exit 1; }
done
[ -x "$tool" ] || { echo "[bench] build $tool first (cmake --build build --target bench_convert)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tool" make-game "$work/game"
"$tool" make-music "$work/song.wav" 240
lame --quiet -b 192 "$work/song.wav" "$work/song.mp3"
mkdir -p "$work/straight" "$work/interactive" "$work/straight-before" "$work/interactive-before"

peer="ffmpeg -loglevel error -i $work/song.mp3 -f s16le -y /dev/null"
straight="$tool convert $work/game $work/song.mp3 $work/straight"
interactive="$tool convert --interactive $work/game $work/song.mp3 $work/interactive"
commands=(-n peer "$peer" -n straight "$straight" -n interactive "$interactive")
names="peer straight interactive"
if [ -n "${BEFORE:-}" ]; then
  straight_before="$BEFORE convert $work/game $work/song.mp3 $work/straight-before"
  interactive_before="$BEFORE convert --interactive $work/game $work/song.mp3 $work/interactive-before"
  commands+=(-n straight-before "$straight_before" -n interactive-before "$interactive_before")
  names="$names straight-before interactive-before"
fi
for round in $(seq "$rounds"); do
  hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/times-$round.json" "${commands[@]}"
done
if [ -n "${BEFORE:-}" ]; then
  for mode in straight interactive; do
    cmp -s "$work/$mode/main.mus" "$work/$mode-before/main.mus" || echo "[bench] $mode: main.mus differs from BEFORE's" >&2
  done
fi

peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
ffmpeg -loglevel error -i "$work/song.mp3" -f s16le -y "$work/song.pcm"
pcm_bytes=$(stat -c %s "$work/song.pcm")
peaks=""
for name in $names; do
  case $name in
    peer) peaks="$peaks $(peak_kib $peer)" ;;
    straight) peaks="$peaks $(peak_kib $straight)" ;;
    interactive) peaks="$peaks $(peak_kib $interactive)" ;;
    straight-before) peaks="$peaks $(peak_kib $straight_before)" ;;
    interactive-before) peaks="$peaks $(peak_kib $interactive_before)" ;;
  esac
done

python3 - "$work" "$rounds" "$pcm_bytes" "$names" "$peaks" <<'PY'
import json, statistics, sys
work, rounds, pcm = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
names = sys.argv[4].split()
peak = dict(zip(names, map(int, sys.argv[5].split())))
runs = [{r["command"]: r for r in json.load(open(f"{work}/times-{n}.json"))["results"]} for n in range(1, rounds + 1)]
limits = {"peer": None, "straight": 0.8, "interactive": 1.8, "straight-before": 0.8, "interactive-before": 1.8}

def cpu(r):
    return r["user"] + r["system"]

print(f"\ndecoded PCM: {pcm / 1e6:.1f} MB; {rounds} rounds of {len(runs[0]['peer']['times'])} runs")
for name in names:
    limit = limits[name]
    times = [t for run in runs for t in run[name]["times"]]
    line = (f"{name:18s} {statistics.mean(times) * 1000:7.0f} ms (median {statistics.median(times) * 1000:.0f})  "
            f"cpu {statistics.mean(cpu(run[name]) for run in runs) * 1000:6.0f} ms  peak {peak[name] / 1024:6.1f} MiB")
    if limit:
        ratios = [run[name]["median"] / run["peer"]["median"] for run in runs]
        cpu_ratio = statistics.median(cpu(run[name]) / cpu(run["peer"]) for run in runs)
        mem = peak[name] * 1024 / pcm
        line += (f"  time {statistics.median(ratios):.2f}x peer (rounds {min(ratios):.2f}-{max(ratios):.2f}, "
                 f"target {limit:g}x)  cpu {cpu_ratio:.2f}x  memory {mem:.2f}x PCM (target 4x)")
    print(line)
PY

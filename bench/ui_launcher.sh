#!/usr/bin/env bash
# The launcher window's speed targets, each side by side with a bare SDL3 + Dear ImGui window
# program (bench_ui_bare_window, the peer) on the same display:
#  1. Start-up to the first drawn frame, one hyperfine run of three commands. The launcher runs its
#     whole start-up (command line, folders, play logs, play lock, installation, settings.ini,
#     fonts, theme, the input hub's look for pads) in a private home and closes after its first
#     frame (a script that quits 1 ms into the frame loop); the peer draws one frame and exits.
#     Without a pad the hub may look for pads for 400 ms: target at most 480 ms more than the
#     peer. With one pad (one of the hub's virtual test pads): target at most 1.5 times the peer.
#  2. CPU time of the idle home screen where vsync does not hold frames back (a virtual X server),
#     from /proc over 10 s after 3 s of warm-up, without a pad and with one (virtual) pad open;
#     the peer draws continuously the plain way (vsync requested, 1 ms sleep a frame). Target: the
#     launcher at most 1 % of one core either way (it waits for events while nothing on screen can
#     change).
#  3. Input to frame: 20 real key presses (Tab, through the X server's test extension, 300 ms
#     apart) into each window; both log the time from an input event to the end of the frame that
#     shows it. Target: the launcher adds no delay over the peer that draws continuously.
#   bench/ui_launcher.sh       needs a build and xdotool; uses DISPLAY, or starts a private virtual
#                              X server. BEFORE=path/to/an/older/TarvoRecompiled adds that build's
#                              start-up and idle CPU to the same runs.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/machine.sh
. "$repo/bench/machine.sh"
print_machine
build=${BUILD_DIR:-$repo/build}
launcher=$build/TarvoRecompiled
peer=$build/bench/bench_ui_bare_window

# shellcheck source=scripts/virtual-display.sh
. "$repo/scripts/virtual-display.sh"
require_programs "$launcher" "$peer"
command -v xdotool >/dev/null || { echo "[bench] xdotool is not installed" >&2; exit 1; }
make_installation

# ---- 1. Start-up to the first drawn frame ------------------------------------------------------
no_pad="$launcher_env RECOMP_INPUT_NO_PADS=1"  # whatever is plugged into this machine
one_pad="$no_pad RECOMP_INPUT_VIRTUAL_PADS=1"
commands=(-n launcher "$no_pad RECOMP_LAUNCHER_SCRIPT=1:quit $launcher"
          -n launcher-one-pad "$one_pad RECOMP_LAUNCHER_SCRIPT=1:quit $launcher")
if [ -n "${BEFORE:-}" ]; then
  commands+=(-n before "$no_pad RECOMP_LAUNCHER_SCRIPT=1:quit $BEFORE"
             -n before-one-pad "$one_pad RECOMP_LAUNCHER_SCRIPT=1:quit $BEFORE")
fi
hyperfine --warmup 3 --runs "${RUNS:-30}" --export-json "$home/startup.json" "${commands[@]}" -n bare-sdl3-imgui "$peer"
python3 - "$home/startup.json" <<'PY'
import json, sys
runs = {r["command"]: r["median"] * 1000 for r in json.load(open(sys.argv[1]))["results"]}
bare = runs["bare-sdl3-imgui"]
print(f"[bench] start-up to first frame (medians): bare SDL3 + ImGui (the peer) {bare:.1f} ms")
for name in ("launcher", "before"):
    if name in runs:
        print(f"[bench]   {name}, no pad: {runs[name]:.1f} ms, {runs[name] - bare:+.1f} ms on the peer (target <= +480)")
    if name + "-one-pad" in runs:
        one = runs[name + "-one-pad"]
        print(f"[bench]   {name}, one pad: {one:.1f} ms, {one / bare:.2f}x the peer (target <= 1.5x)")
PY

# ---- 2. Idle CPU ------------------------------------------------------------------------------
warmup=3 window=10
ticks=$(getconf CLK_TCK)
seconds=$((warmup + window + 2))

# Share of one core that process $1 used over the measuring window, in percent.
cpu_share() {
  local pid=$1 t0 t1
  sleep "$warmup"
  t0=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  sleep "$window"
  t1=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  awk -v d=$((t1 - t0)) -v hz="$ticks" -v s="$window" 'BEGIN { printf "%.1f", 100 * d / hz / s }'
}

# Idle CPU of launcher $2 run with environment $1 ("env ..."), in percent of one core.
idle_cpu() {
  local pid share
  $1 RECOMP_LAUNCHER_SCRIPT="$((seconds * 1000)):quit" "$2" 2>/dev/null &
  pid=$!
  share=$(cpu_share "$pid")
  wait "$pid"
  echo "$share"
}

for build_name in launcher ${BEFORE:+before}; do
  program=$launcher
  [ "$build_name" = before ] && program=$BEFORE
  echo "[bench] idle home screen, $build_name: no pad $(idle_cpu "$no_pad" "$program") %," \
    "one pad $(idle_cpu "$one_pad" "$program") % of one core (target <= 1)"
done

"$peer" "$seconds" &
peer_pid=$!
peer_cpu=$(cpu_share "$peer_pid")
wait "$peer_pid"
echo "[bench] idle: bare SDL3 + ImGui loop (the peer) ${peer_cpu} % of one core"

# ---- 3. Input to frame -------------------------------------------------------------------------
# Focuses the window titled $1 once it shows, then presses Tab 20 times, 300 ms apart.
press_keys() {
  local window
  window=$(xdotool search --sync --name "^$1\$" | head -n 1)
  sleep 1.5
  xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
  for _ in $(seq 20); do
    xdotool key Tab
    sleep 0.3
  done
}

$launcher_env RECOMP_LAUNCHER_SCRIPT=12000:quit "$launcher" 2>"$home/latency.err" &
launcher_pid=$!
press_keys "Tarvo: Kelmar - Launcher"
wait "$launcher_pid"
launcher_latency=$(cat "$home/latency.err" "$home"/logs/*.log.err 2>/dev/null | sed -n 's/.*input to frame: //p' | tail -n 1)

"$peer" 12 >"$home/peer-latency.out" &
peer_pid=$!
press_keys bare
wait "$peer_pid"
peer_latency=$(sed -n 's/.*input to frame: //p' "$home/peer-latency.out")
echo "[bench] input to frame: launcher ${launcher_latency:-not measured}; bare SDL3 + ImGui loop ${peer_latency:-not measured}"

#!/usr/bin/env bash
# The launcher window's two speed targets, each side by side with a bare SDL3 + Dear ImGui window
# program (bench_ui_bare_window) on the same display:
#  1. Start-up to the first drawn frame, one hyperfine run. The launcher runs its whole start-up
#     (command line, folders, play logs, play lock, installation, settings.ini, fonts, theme) in a
#     private home and closes after its first frame (a script that quits 1 ms into the frame loop);
#     the peer draws one frame and exits. Target: at most 1.5 times the peer's time.
#  2. CPU time of the idle home screen where vsync does not hold frames back (a virtual X server),
#     from /proc over 10 s after 3 s of warm-up; the peer draws continuously the plain way (vsync
#     requested, 1 ms sleep a frame). Target: the launcher at most 1 % of one core (it waits for
#     events while nothing on screen can change).
#  3. Input to frame: 20 real key presses (Tab, through the X server's test extension, 300 ms
#     apart) into each window; both log the time from an input event to the end of the frame that
#     shows it. Target: the launcher adds no delay over the peer that draws continuously.
#   bench/ui_launcher.sh       needs a build and xdotool; uses DISPLAY, or starts a private virtual
#                              X server. BEFORE=path/to/an/older/TarvoRecompiled adds that build's
#                              idle CPU to the same run.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build}
launcher=$build/TarvoRecompiled
peer=$build/bench/bench_ui_bare_window

# shellcheck source=scripts/virtual-display.sh
. "$repo/scripts/virtual-display.sh"
require_programs "$launcher" "$peer"
command -v xdotool >/dev/null || { echo "[bench] xdotool is not installed" >&2; exit 1; }
make_installation

# ---- 1. Start-up to the first drawn frame ------------------------------------------------------
hyperfine --warmup 3 --runs 30 --export-json "$home/startup.json" \
  -n launcher "$launcher_env RECOMP_LAUNCHER_SCRIPT=1:quit $launcher" \
  -n bare-sdl3-imgui "$peer"
python3 - "$home/startup.json" <<'PY'
import json, sys
runs = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
ratio = runs["launcher"] / runs["bare-sdl3-imgui"]
print(f"[bench] start-up to first frame: launcher {runs['launcher']*1000:.1f} ms, "
      f"bare SDL3 + ImGui {runs['bare-sdl3-imgui']*1000:.1f} ms, ratio {ratio:.2f} (target <= 1.5)")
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

$launcher_env RECOMP_LAUNCHER_SCRIPT="$((seconds * 1000)):quit" "$launcher" 2>/dev/null &
launcher_pid=$!
launcher_cpu=$(cpu_share "$launcher_pid")
wait "$launcher_pid"
before_cpu=""
if [ -n "${BEFORE:-}" ]; then
  $launcher_env RECOMP_LAUNCHER_SCRIPT="$((seconds * 1000)):quit" "$BEFORE" 2>/dev/null &
  before_pid=$!
  before_cpu=$(cpu_share "$before_pid")
  wait "$before_pid"
fi

"$peer" "$seconds" &
peer_pid=$!
peer_cpu=$(cpu_share "$peer_pid")
wait "$peer_pid"

echo "[bench] idle home screen: launcher ${launcher_cpu} % of one core (target <= 1), bare SDL3 + ImGui loop ${peer_cpu} %"
[ -n "$before_cpu" ] && echo "[bench] idle home screen, the BEFORE build: ${before_cpu} % of one core"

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

# Sourced by the scripts that run the launcher window outside the test suite (screenshots, UI
# benchmarks). Gives them a display (a private virtual X server when DISPLAY is unset), a private
# home in $home with its runtime folder, and removes both on exit. Expects $build to be set.
#   $launcher_env        "env NAME=value ..." that points the launcher at the private home
#   make_installation    a game installed in the private home (the payload's stand-in program)
#   require_programs P…  stops with a message unless every P is an executable
home=$(mktemp -d)
xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$home"; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 140 220); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    if kill -0 "$xvfb_pid" 2>/dev/null; then export DISPLAY=":$n"; break; fi
    xvfb_pid=""
  done
  [ -n "${DISPLAY:-}" ] || { echo "could not start a virtual X server (Xvfb)" >&2; exit 1; }
fi
mkdir -m 700 "$home/runtime"
launcher_env="env -i PATH=$PATH DISPLAY=$DISPLAY HOME=$home TARVO_APP_USER_BASE=$home XDG_RUNTIME_DIR=$home/runtime \
TARVO_LOG_DIR=$home/logs RECOMP_APP_NO_DIALOG=1 XDG_CONFIG_HOME=$home/config XDG_STATE_HOME=$home/state \
XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache"

make_installation() {
  local app=$home/Games/TarvoRecompiled/App data=$home/Games/TarvoRecompiled/Data
  mkdir -p "$app/game" "$data"
  cp "$build/payload/engine/stand-in-game" "$app/game/tarvo-kelmar"
  printf '{"data": "%s", "source": "%s", "executable": "%s", "version": "1.2.4"}\n' \
    "$data" "$app/game" "$app/game/tarvo-kelmar" > "$app/installed.json"
}

require_programs() {
  local program
  for program in "$@"; do
    [ -x "$program" ] || { echo "build $(basename "$program") first (cmake --build build)" >&2; exit 1; }
  done
}

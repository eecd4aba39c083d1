# Sourced by the scripts that run the launcher window outside the test suite (screenshots, UI
# benchmarks). Gives them a display (a private virtual X server when DISPLAY is unset), a private
# home in $home with its runtime folder, and removes both on exit. Expects $build to be set.
#   $launcher_env        "env NAME=value ..." that points the launcher at the private home
#   make_installation    a game installed in the private home (the payload's stand-in program)
#   require_programs P…  stops with a message unless every P is an executable
. "$(dirname "${BASH_SOURCE[0]}")/display.sh"
home=$(mktemp -d)
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$home"; }
trap cleanup EXIT
ensure_display
mkdir -m 700 "$home/runtime"
launcher_env="env -i PATH=$PATH DISPLAY=$DISPLAY HOME=$home TARVO_APP_USER_BASE=$home XDG_RUNTIME_DIR=$home/runtime \
TARVO_LOG_DIR=$home/logs RECOMP_APP_NO_DIALOG=1 XDG_CONFIG_HOME=$home/config XDG_STATE_HOME=$home/state \
XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache"

make_installation() {
  local app=$home/Games/TarvoRecompiled/App data=$home/Games/TarvoRecompiled/Data
  mkdir -p "$app/game" "$data"
  cp "$build/payload/engine/stand-in-game" "$app/game/tarvo-kelmar"
  # The payload's own version and commit: no game update is due.
  local version commit
  version=$(sed -n 's/.*"version": "\([^"]*\)".*/\1/p' "$build/payload/manifest.json")
  commit=$(sed -n 's/.*"source_commit": "\([^"]*\)".*/\1/p' "$build/payload/manifest.json")
  printf '{"data": "%s", "source": "%s", "executable": "%s", "version": "%s", "source_commit": "%s"}\n' \
    "$data" "$app/game" "$app/game/tarvo-kelmar" "$version" "$commit" > "$app/installed.json"
}

require_programs() {
  local program
  for program in "$@"; do
    [ -x "$program" ] || { echo "build $(basename "$program") first (cmake --build build)" >&2; exit 1; }
  done
}

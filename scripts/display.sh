# Sourced by the scripts that need a display. ensure_display starts a private virtual X server
# (Xvfb, 1280x800) when DISPLAY is unset and exports DISPLAY; its process id is left in $xvfb_pid
# for the caller's clean-up. Stops the script with a message when no server can be started.
xvfb_pid=""
ensure_display() {
  [ -n "${DISPLAY:-}" ] && return 0
  local n
  for n in $(seq 90 220); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    if kill -0 "$xvfb_pid" 2>/dev/null; then export DISPLAY=":$n"; return 0; fi
    xvfb_pid=""
  done
  echo "could not start a virtual X server (Xvfb)" >&2
  exit 1
}

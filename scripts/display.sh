# Sourced by the scripts that need a display. ensure_display starts a private virtual X server
# (Xvfb, 1280x800) when DISPLAY is unset and exports DISPLAY; its process id is left in $xvfb_pid
# for the caller's clean-up. Stops the script with a message when no server can be started.
xvfb_pid=""

# True when display :$1 is held by a running server. A lock left by a server that was killed names
# a process that is gone; such a display is free again (the new server replaces the stale files).
display_taken() {
  local lock="/tmp/.X$1-lock" pid
  [ -e "$lock" ] || return 1
  pid=$(tr -dc '0-9' <"$lock" 2>/dev/null)
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null
}

ensure_display() {
  [ -n "${DISPLAY:-}" ] && return 0
  local n
  for n in $(seq 90 220); do
    display_taken "$n" && continue
    rm -f "/tmp/.X$n-lock" "/tmp/.X11-unix/X$n"
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    if kill -0 "$xvfb_pid" 2>/dev/null; then export DISPLAY=":$n"; return 0; fi
    xvfb_pid=""
  done
  echo "could not start a virtual X server (Xvfb)" >&2
  exit 1
}

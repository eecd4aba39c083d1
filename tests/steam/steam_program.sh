#!/bin/bash
# The tests' own "steam" program, put on PATH as "steam" inside a test's HOME. Every call is
# appended to $HOME/steam-calls.txt. Without arguments or with -silent it starts a process named
# steam in the background and writes its id to ~/.steam/steam.pid, as Steam does; that process
# ends when it is killed or once $HOME is gone. -shutdown ends it, unless $HOME/steam-stays
# exists (a Steam that will not close).
echo "$*" >> "$HOME/steam-calls.txt"
pid_file="$HOME/.steam/steam.pid"
case "$1" in
  -shutdown)
    if [ ! -e "$HOME/steam-stays" ] && [ -s "$pid_file" ]; then
      kill "$(cat "$pid_file")" 2>/dev/null
    fi
    ;;
  "" | -silent)
    mkdir -p "$HOME/.steam"
    # The process lives until it is ended or the test's home is gone.
    setsid bash -c 'echo $$ > "$1.new" && mv "$1.new" "$1" &&
      exec -a steam bash -c "while [ -d \"\$0\" ]; do sleep 0.5; done" "$2"' steam "$pid_file" "$HOME" \
      < /dev/null > /dev/null 2>&1 &
    # Return once the pid file names the new process, as a started Steam has written it.
    for _ in $(seq 100); do
      [ -s "$pid_file" ] && [ "$(cat "$pid_file")" = "$!" ] && break
      sleep 0.05
    done
    ;;
esac
exit 0

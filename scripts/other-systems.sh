#!/usr/bin/env bash
# Runs the AppImage on minimal Debian 11 (glibc 2.31) and Debian 12 systems: roots made with
# mmdebstrap from the machine's configured mirror, holding only what a desktop has (X11 and Mesa
# libraries, a font, squashfuse; no Python). In each, as the unprivileged user 65534 against the
# virtual X server:
#   1. with the image extracted (the way without FUSE), the setup wizard sets up the demo game
#      through the payload's own interpreter, and Play starts the stand-in game; meanwhile the app
#      update check reaches its engine, which asks a local release service
#      (tests/support/release_server.py) over HTTPS and finds its newer release;
#   2. with the image mounted through FUSE, the launcher offers that release, and its home screen
#      (after "Later") is saved as a screenshot.
#   scripts/other-systems.sh [APPIMAGE]   default build-release/TarvoRecompiled.AppImage (from
#                                         scripts/appimage.sh); its build folder's demo-dump/ is used
# Needs root (mmdebstrap, chroot, bind mounts). The roots are cached in OTHER_SYSTEMS_CACHE (default
# <repo>/.deps/other-systems) and made again when the package list changes. The screenshots land in
# SHOTS_DIR (default <build>/other-systems/) as home-<suite>.png.
# Exit 0 when every run on every system passed.
set -euo pipefail

# ---- one run inside a root, in a private mount namespace (the script calls itself) -------------
# --inside ROOT LOG WAY SCRIPT [ARG...]: the AppImage in ROOT as user 65534 with the launcher script
# SCRIPT; its standard error, then the play logs it wrote, go to LOG. WAY "extract" forces the
# extraction; "fuse" lets it mount with squashfuse, through a /dev/fuse that every user may open
# (as on a desktop; this machine's is root's only).
if [ "${1:-}" = --inside ]; then
  root=$2 log=$3 way=$4 script=$5
  shift 5
  mount --make-rprivate /
  mount --bind /proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mkdir -p "$root/tmp/.X11-unix"
  mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
  extract=TARVO_APPIMAGE_EXTRACT=1
  if [ "$way" = fuse ]; then
    extract=""
    node_dir=$(mktemp -d)
    mknod -m 666 "$node_dir/fuse" c 10 229
    mount --bind "$node_dir/fuse" "$root/dev/fuse"
  fi
  home=/home/tester
  chroot --userspec=65534:65534 "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=$home \
    DISPLAY="$DISPLAY" XDG_RUNTIME_DIR=$home/runtime TMPDIR=$home/tmp $extract \
    TARVO_LOG_DIR=$home/logs RECOMP_APP_NO_DIALOG=1 TARVO_STAND_IN_STEP_MS=40 TARVO_STAND_IN_REPORT=$home/game-report.txt \
    TARVO_RELEASES_API="$RELEASES_API" SSL_CERT_FILE=$home/ca.pem RECOMP_LAUNCHER_SCRIPT="$script" \
    $home/Applications/TarvoRecompiled.AppImage "$@" 2>"$log" >/dev/null || status=$?
  cat "$root$home"/logs/*.log.err >> "$log" 2>/dev/null || true
  rm -rf "${root:?}$home/logs"
  if [ -n "${node_dir:-}" ]; then umount "$root/dev/fuse"; rm -rf "$node_dir"; fi
  exit "${status:-0}"
fi

repo=$(cd "$(dirname "$0")/.." && pwd)
image=$(realpath "${1:-$repo/build-release/TarvoRecompiled.AppImage}")
build=$(dirname "$image")
cache=${OTHER_SYSTEMS_CACHE:-$repo/.deps/other-systems}
shots=${SHOTS_DIR:-$build/other-systems}
suites=(bullseye bookworm)
# What a desktop system has for a graphical program, and squashfuse for the mounted run; no Python.
desktop=libgl1-mesa-dri,libgl1,libegl1,libx11-6,libxext6,libxcursor1,libxi6,libxrandr2,libxfixes3,libxss1,libxkbcommon0,libxtst6,fonts-dejavu-core,fuse3,squashfuse

say()  { printf '[other-systems] %s\n' "$*"; }
fail() { printf '[other-systems] FAILED: %s\n' "$*" >&2; exit 1; }

[ "$(id -u)" = 0 ] || fail "needs root (mmdebstrap, chroot and bind mounts)"
for tool in mmdebstrap chroot unshare python3 openssl; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
[ -x "$image" ] || fail "$image is missing; make it with scripts/appimage.sh"
[ -d "$build/demo-dump" ] || fail "$build/demo-dump is missing (the build lays it out)"

# ---- the roots --------------------------------------------------------------------------------
# shellcheck source=/dev/null
uri=$(source <(sed -n '/^mirror_uri() {/,/^}/p' "$repo/scripts/setup-deps.sh"); mirror_uri)
stamp=$(printf '%s' "$desktop" | sha256sum | cut -c1-16)
mkdir -p "$cache"
for suite in "${suites[@]}"; do
  root=$cache/$suite
  [ "$(cat "$root/.other-systems-stamp" 2>/dev/null)" = "$stamp" ] && continue
  [ -n "$uri" ] || fail "could not read the Debian mirror from /etc/apt"
  say "making the $suite root"
  started=$(date +%s)
  rm -rf "$root" "$root.work"
  mmdebstrap --variant=minbase --quiet --include="$desktop" "$suite" "$root.work" "deb $uri $suite main" \
    || fail "mmdebstrap could not make the $suite root"
  # fusermount reads the mount table where a booted system has it.
  [ -e "$root.work/etc/mtab" ] || ln -s ../proc/self/mounts "$root.work/etc/mtab"
  echo "$stamp" > "$root.work/.other-systems-stamp"
  mv "$root.work" "$root"
  say "the $suite root took $(( $(date +%s) - started )) s"
done

# ---- the display and the release service ------------------------------------------------------
. "$repo/scripts/display.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-other-systems-XXXXXX")
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  for suite in "${suites[@]}"; do rm -rf "${cache:?}/$suite/home/tester"; done
  rm -rf "$work"
}
trap cleanup EXIT
ensure_display
[ -S "/tmp/.X11-unix/X${DISPLAY#:}" ] || fail "display $DISPLAY has no socket in /tmp/.X11-unix"

mkdir -m 700 "$work/server"
python3 -u "$repo/tests/support/release_server.py" "$work/server" "$image" v9.9.9 > "$work/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/server.out" ] && break; sleep 0.1; done
port=$(head -n 1 "$work/server.out")
case "$port" in '' | *[!0-9]*) fail "the release service did not start: $(cat "$work/server.out")" ;; esac
export RELEASES_API="https://127.0.0.1:$port/good"

# The version and commit the image's setup files carry, as an installed copy records them.
self_check=$(TARVO_APPIMAGE_EXTRACT=1 TMPDIR=$work "$image" --self-check 2>/dev/null) \
  || fail "$image --self-check did not pass on this machine"
version=$(sed -n 's/^version=//p' <<< "$self_check")
commit=$(sed -n 's/^commit=//p' <<< "$self_check")

# ---- the runs ---------------------------------------------------------------------------------
check() {  # check WHAT FILE TEXT: FILE holds TEXT, else WHAT was not done
  grep -qF -- "$3" "$2" 2>/dev/null || failed+=("$1")
}
mkdir -p "$shots"
status=0
for suite in "${suites[@]}"; do
  root=$cache/$suite
  glibc=$(chroot "$root" /usr/bin/ldd --version 2>/dev/null | head -n 1 | grep -o '[0-9.]*$' || true)
  say "$suite (glibc $glibc)"
  # A fresh home: the image installed as the user's copy (so it starts straight into its window),
  # the demo dump, and the release service's certificate authority.
  home=$root/home/tester
  rm -rf "$home"
  mkdir -p "$home/Applications" "$home/.local/share/TarvoRecompiled" "$home/tmp" "$home/runtime"
  cp "$image" "$home/Applications/TarvoRecompiled.AppImage"
  cp -r "$build/demo-dump" "$home/demo-dump"
  cp "$work/server/ca.pem" "$home/ca.pem"
  printf '{"app": "%s", "version": "%s", "commit": "%s"}\n' \
    /home/tester/Applications/TarvoRecompiled.AppImage "$version" "$commit" \
    > "$home/.local/share/TarvoRecompiled/location.json"
  chown -R 65534:65534 "$home"
  chmod 700 "$home/runtime"
  failed=()

  # 1. Setup through the wizard, then Play.
  rm -f "$work/server/requests.log"
  log1=$work/$suite-setup.log
  unshare --mount "$0" --inside "$root" "$log1" extract \
    "400:ui:setup.next;800:ui:setup.next;2500:ui:setup.start;3000:uiwait:setup.play" \
    --dump /home/tester/demo-dump || failed+=("the setup run exited with status $?")
  check "the setup engine ran to its end" "$log1" "setup install ended: exit 0"
  check "Play closed the launcher" "$log1" "[UI] launcher closed: play"
  check "the stand-in game started" "$home/game-report.txt" "arg=--no-launcher"
  # The app update check ran alongside: its engine asked the release service over HTTPS.
  check "the update check asked the release service" "$work/server/requests.log" "/releases/latest"
  check "the update check's engine answered" "$log1" "[ENGINE] The latest release is v9.9.9"

  # 2. The release the check found is offered; "Later" goes on to the home screen.
  log2=$work/$suite-home.log
  unshare --mount "$0" --inside "$root" "$log2" fuse \
    "1000:uiwait:home.update;1500:ui:update.not-now;2000:shot:/home/tester/home.png;2300:quit" \
    || failed+=("the home screen run exited with status $?")
  check "the home screen closed at the script's end" "$log2" "[UI] launcher closed: quit"
  check "the first run extracted the image" "$log1" "TARVO_APPIMAGE_EXTRACT is set; running from a private copy"
  if grep -q "running from a private copy" "$log2"; then failed+=("the second run mounted the image with FUSE"); fi
  if [ -n "$(ls -A "$home/tmp")" ]; then failed+=("both runs took their mount or copy away"); fi
  if grep -q "script target missing" "$log1" "$log2"; then failed+=("every scripted step found its target"); fi
  [ -s "$home/home.png" ] || failed+=("a screenshot of the home screen")

  [ -s "$home/home.png" ] && cp "$home/home.png" "$shots/home-$suite.png"
  if [ ${#failed[@]} -eq 0 ]; then
    say "$suite: set up, played, update check answered; home screen in $shots"
  else
    status=1
    for what in "${failed[@]}"; do say "$suite: NOT DONE: $what"; done
    say "$suite: the launcher's output follows"
    cat "$log1" "$log2" >&2
  fi
done
exit $status

#!/usr/bin/env bash
# Sets up, builds, and runs every test: unit and end-to-end tests in build/, then the unit tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/.
#   scripts/test.sh            everything
#   QUICK=1 scripts/test.sh    skip the sanitizer pass and the short fuzz run
#   OTHER_SYSTEMS=1 ...        also make the release AppImage and run it on Debian 11 and 12
#                              (scripts/other-systems.sh, as root; about 8 minutes more when fresh)
# End-to-end tests need a display; without DISPLAY a private virtual X server is started.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build}
jobs=$(nproc)

"$repo/scripts/build.sh"

. "$repo/scripts/display.sh"
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
ensure_display
echo "[test] display $DISPLAY"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}

status=0
ctest --test-dir "$build" --output-on-failure -j"$jobs" || status=1

if [ "${QUICK:-0}" != 1 ]; then
  asan=${ASAN_BUILD_DIR:-$repo/build-asan}
  cmake -S "$repo" -B "$asan" -DTARVO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
  cmake --build "$asan" -j"$jobs"
  # Sanitizer reports go to files in the build folder: a test that captures its own standard error
  # (the input hub's do) would otherwise swallow the report of what failed it.
  reports="$asan/sanitizer-reports"
  rm -rf "$reports"
  mkdir -p "$reports"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:log_path="$reports/asan" \
    LSAN_OPTIONS=suppressions="$repo/tests/lsan.supp":print_suppressions=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:log_path="$reports/ubsan" \
    ctest --test-dir "$asan" --output-on-failure -j"$jobs" -L unit || status=1
  for report in "$reports"/*; do
    [ -e "$report" ] || continue
    echo "[test] sanitizer report $report:"
    head -n 200 "$report"
  done
  "$repo/scripts/fuzz.sh" short || status=1
fi
if [ "${OTHER_SYSTEMS:-0}" = 1 ]; then
  env -u BUILD_DIR "$repo/scripts/appimage.sh" >/dev/null || status=1
  "$repo/scripts/other-systems.sh" || status=1
fi
exit $status

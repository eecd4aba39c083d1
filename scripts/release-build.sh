#!/usr/bin/env bash
# Builds what the AppImage carries (the launcher, the stand-in game, the runtime and the payload) so
# that it needs nothing newer than glibc 2.31 (Debian 11, Ubuntu 20.04 and later): clang compiles
# against a Debian 11 root holding that system's C library, GCC 10's C++ library (linked in
# statically) and the headers the launcher and SDL3 use. The development build is not touched.
#   scripts/release-build.sh        builds into build-release/ (or $BUILD_DIR)
# Cached in RELEASE_CACHE (default <repo>/.deps/bullseye): the root (made once with mmdebstrap from
# the machine's configured mirror; a changed package list makes it again) and SDL3 built inside it.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build-release}
deps=${DEPS_DIR:-$repo/.deps}
cache=${RELEASE_CACHE:-$repo/.deps/bullseye}
root=$cache/root
toolchain=$repo/packaging/appimage/bullseye.cmake

say()  { printf '[release] %s\n' "$*"; }
fail() { printf '[release] FAILED: %s\n' "$*" >&2; exit 1; }

# The C and C++ libraries, the headers SDL3 builds its X11, Wayland, D-Bus and pad support
# against (it opens those libraries at run time), the sound decoders' headers and archives, and the
# runtime's squashfs and decompression archives.
packages=(libc6-dev libstdc++-10-dev linux-libc-dev
          libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxfixes-dev libxi-dev libxss-dev
          libxkbcommon-dev libxtst-dev libwayland-dev wayland-protocols libegl-dev libgl-dev libdrm-dev
          libgbm-dev libdbus-1-dev libudev-dev
          libsndfile1-dev libflac-dev libogg-dev libmpg123-dev libstb-dev liburing-dev
          libsquashfuse-dev zlib1g-dev liblzma-dev liblz4-dev libzstd-dev liblzo2-dev)

"$repo/scripts/setup-deps.sh"
for tool in mmdebstrap clang-14 clang++-14; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup-deps.sh installs it)"
done

# ---- the Debian 11 root -----------------------------------------------------------------------
stamp=$( (printf '%s\n' "${packages[@]}"; echo liburing-dev/bookworm) | sha256sum | cut -c1-16)
if [ "$(cat "$root/.release-stamp" 2>/dev/null)" != "$stamp" ]; then
  # shellcheck source=/dev/null
  uri=$(source <(sed -n '/^mirror_uri() {/,/^}/p' "$repo/scripts/setup-deps.sh"); mirror_uri)
  [ -n "$uri" ] || fail "could not read the Debian mirror from /etc/apt"
  say "making the Debian 11 root in $root"
  started=$(date +%s)
  mkdir -p "$cache"
  work=$(mktemp -d "$cache/root.work-XXXXXX")
  trap 'rm -rf "$work"' EXIT
  # Unpacked only: nothing in the root is run, so no maintainer script needs a chroot.
  list=$(IFS=,; echo "${packages[*]}")
  mmdebstrap --variant=extract --quiet --include="$list" bullseye "$work/root" "deb $uri bullseye main" \
    || fail "mmdebstrap could not make the root"
  # Absolute links (libz.so -> /lib/...) would lead into this machine's own files: make them
  # relative so they stay inside the root.
  while IFS= read -r -d '' link; do
    target=$(readlink "$link")
    ln -sfn "$(realpath -ms --relative-to="$(dirname "$link")" "$work/root$target")" "$link"
  done < <(find "$work/root" -type l -lname '/*' -print0)
  # The song scan's io_uring calls need liburing 2.3 (Debian 12's); its static library makes the
  # system calls itself and asks the C library for nothing newer than 2.4.
  state=$cache/apt
  mkdir -p "$state/lists/partial"
  printf 'deb %s bookworm main\n' "$uri" > "$state/sources.list"
  opts=(-o "Dir::Etc::sourcelist=$state/sources.list" -o "Dir::Etc::sourceparts=-"
        -o "Dir::State::Lists=$state/lists" -o "Dir::Cache::archives=$state"
        -o "APT::Architecture=amd64" -o "Debug::NoLocking=1" -o "APT::Sandbox::User=root")
  rm -f "$state"/*.deb
  apt-get "${opts[@]}" update -qq >/dev/null || fail "apt-get update of the private list did not work"
  ( cd "$state" && apt-get "${opts[@]}" download -qq liburing-dev/bookworm >/dev/null ) \
    || fail "apt-get download of liburing-dev did not work"
  rm -rf "$work/root/usr/include/liburing" "$work/root/usr/lib/x86_64-linux-gnu"/liburing*
  dpkg-deb -x "$state"/liburing-dev_*.deb "$work/root"
  echo "$stamp" > "$work/root/.release-stamp"
  rm -rf "$root" "$cache/build-sdl3"
  mv "$work/root" "$root"
  say "the root took $(( $(date +%s) - started )) s"
fi

# ---- SDL3, static, installed into the root ----------------------------------------------------
if [ ! -f "$root/opt/sdl3/lib/pkgconfig/sdl3.pc" ]; then
  src=$(ls -d "$deps"/src/libsdl3-3.2.* | head -n 1)
  say "building SDL3 from $(basename "$src") against the root (a few minutes)"
  started=$(date +%s)
  log=$cache/build-sdl3.log
  TARVO_SYSROOT=$root cmake -S "$src" -B "$cache/build-sdl3" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/opt/sdl3 \
    -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF -DSDL_INSTALL_TESTS=OFF \
    -DSDL_AUDIO=OFF -DSDL_GPU=OFF -DSDL_CAMERA=OFF -DSDL_X11=ON -DSDL_WAYLAND=ON \
    -DSDL_JOYSTICK=ON -DSDL_HIDAPI=ON -DSDL_VIRTUAL_JOYSTICK=ON -DSDL_DIALOG=ON \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON >"$log" 2>&1 || fail "SDL3 configure failed; see $log"
  cmake --build "$cache/build-sdl3" -j"$(nproc)" >>"$log" 2>&1 || fail "SDL3 build failed; see $log"
  DESTDIR=$root cmake --install "$cache/build-sdl3" >>"$log" 2>&1 || fail "SDL3 install failed; see $log"
  say "SDL3 took $(( $(date +%s) - started )) s"
fi

# The dependency folder the project's CMake reads: this SDL3 and the same Dear ImGui sources.
mkdir -p "$cache/deps"
ln -sfn ../root/opt/sdl3 "$cache/deps/sdl3"
ln -sfn "$(realpath "$deps/imgui")" "$cache/deps/imgui"

# ---- the programs -----------------------------------------------------------------------------
cmake -S "$repo" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTARVO_SYSROOT="$root" \
  -DTARVO_DEPS_DIR="$cache/deps" >/dev/null
cmake --build "$build" -j"$(nproc)" --target TarvoRecompiled appimage-runtime payload

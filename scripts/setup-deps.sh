#!/usr/bin/env bash
# Installs and builds everything the launcher and its tests need, into .deps/ beside the sources.
# Idempotent: a second run with everything in place only checks and takes seconds.
#   scripts/setup-deps.sh            Debian packages, SDL3 (static), Dear ImGui sources
# Environment: DEPS_DIR (default <repo>/.deps), SKIP_APT=1 to leave the system's packages alone.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
deps=${DEPS_DIR:-$repo/.deps}
sdl_want=3.2
imgui_want=1.92

say()  { printf '[setup] %s\n' "$*"; }
fail() { printf '[setup] FAILED: %s\n' "$*" >&2; exit 1; }

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

packages=(
  build-essential cmake pkg-config python3 git
  libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxfixes-dev libxi-dev libxss-dev
  libxkbcommon-dev libxtst-dev libwayland-dev wayland-protocols libegl-dev libgl-dev libdrm-dev
  libgbm-dev libdbus-1-dev libudev-dev
  fonts-dejavu-core
  libsndfile1-dev libflac-dev libogg-dev libmpg123-dev libstb-dev liburing-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth dpkg-dev ccache openssl ca-certificates
  clang-14 libclang-rt-14-dev
  squashfs-tools squashfuse libsquashfuse-dev fuse3 zlib1g-dev liblzma-dev liblz4-dev libzstd-dev liblzo2-dev
  lame flac vorbis-tools sox id3v2 python3-mutagen ffmpeg hyperfine xdotool
  python3-vdf
  patchelf desktop-file-utils appstream mmdebstrap
)

# ---- Debian packages --------------------------------------------------------------------------
install_packages() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then say "Debian packages: all present"; return; fi
  [ "${SKIP_APT:-0}" = 1 ] && fail "missing Debian packages (SKIP_APT=1): ${missing[*]}"
  say "installing Debian packages: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq || fail "apt-get update did not work"
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" \
    || fail "apt-get install did not work for: ${missing[*]}"
}

# ---- the mirror the machine's apt already uses ------------------------------------------------
# Reads the first Debian archive URI (not the security archive) from the apt configuration.
mirror_uri() {
  local uri=""
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    uri=$(awk '/^URIs:/ { for (i = 2; i <= NF; i++) if ($i !~ /security/ && $i ~ /debian\/?$/) { print $i; exit } }' "$f")
    [ -n "$uri" ] && break
  done
  if [ -z "$uri" ]; then
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$f" ] || continue
      uri=$(awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { if ($i !~ /security/ && $i ~ /debian\/?$/) { print $i; exit } break } }' "$f")
      [ -n "$uri" ] && break
    done
  fi
  printf '%s' "${uri%/}"
}

# ---- source packages from newer suites, through a private apt state --------------------------
fetch_sources() {
  local src="$deps/src"
  if ls -d "$src"/libsdl3-3.2.* >/dev/null 2>&1 && ls -d "$src"/imgui-1.92* >/dev/null 2>&1; then
    return
  fi
  local uri; uri=$(mirror_uri)
  [ -n "$uri" ] || fail "could not read the Debian mirror from /etc/apt (no deb822 URIs or deb line)"
  say "fetching source packages libsdl3 (trixie) and imgui (sid) from the configured mirror"
  local state="$deps/apt"
  mkdir -p "$state/lists/partial" "$src"
  printf 'deb-src %s trixie main\ndeb-src %s sid main\n' "$uri" "$uri" > "$state/sources.list"
  local opts=(-o "Dir::Etc::sourcelist=$state/sources.list" -o "Dir::Etc::sourceparts=-"
              -o "Dir::State::Lists=$state/lists" -o "Dir::Cache::archives=$state"
              -o "APT::Get::List-Cleanup=0" -o "Debug::NoLocking=1" -o "APT::Sandbox::User=root")
  apt-get "${opts[@]}" update -qq >/dev/null || fail "apt-get update of the private source list did not work"
  ( cd "$src" && apt-get "${opts[@]}" source --download-only -qq libsdl3/trixie imgui/sid >/dev/null ) \
    || fail "apt-get source libsdl3/trixie imgui/sid did not work"
  ( cd "$src"
    for dsc in libsdl3_*.dsc imgui_*.dsc; do
      dpkg-source --no-check -x "$dsc" >/dev/null || fail "could not unpack $dsc"
    done )
}

# ---- SDL3, static -----------------------------------------------------------------------------
build_sdl() {
  local prefix="$deps/sdl3"
  if [ -f "$prefix/lib/pkgconfig/sdl3.pc" ]; then return; fi
  local dir; dir=$(ls -d "$deps"/src/libsdl3-3.2.* | head -n 1)
  say "building SDL3 from $(basename "$dir") (about a minute)"
  cmake -S "$dir" -B "$deps/build-sdl3" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF -DSDL_INSTALL_TESTS=OFF \
    -DSDL_AUDIO=OFF -DSDL_GPU=OFF -DSDL_CAMERA=OFF -DSDL_X11=ON -DSDL_WAYLAND=ON \
    -DSDL_JOYSTICK=ON -DSDL_HIDAPI=ON -DSDL_VIRTUAL_JOYSTICK=ON -DSDL_DIALOG=ON \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON >"$deps/build-sdl3.log" 2>&1 \
    || fail "SDL3 configure failed; see $deps/build-sdl3.log"
  cmake --build "$deps/build-sdl3" -j"$(nproc)" >>"$deps/build-sdl3.log" 2>&1 \
    || fail "SDL3 build failed; see $deps/build-sdl3.log"
  cmake --install "$deps/build-sdl3" >>"$deps/build-sdl3.log" 2>&1 || fail "SDL3 install failed"
}

# ---- Dear ImGui: sources only, compiled into our build -----------------------------------------
place_imgui() {
  local dest="$deps/imgui"
  if [ -f "$dest/imgui.cpp" ] && [ -f "$dest/imconfig.h" ]; then return; fi
  local dir; dir=$(ls -d "$deps"/src/imgui-1.92* | head -n 1)
  mkdir -p "$dest/backends"
  cp "$dir"/imgui*.cpp "$dir"/imgui*.h "$dir"/imstb_*.h "$dir"/imconfig.h "$dest"/
  cp "$dir"/backends/imgui_impl_sdl3.* "$dir"/backends/imgui_impl_sdlrenderer3.* "$dest"/backends/
}

check_versions() {
  local sdl; sdl=$(PKG_CONFIG_PATH="$deps/sdl3/lib/pkgconfig" pkg-config --modversion sdl3 2>/dev/null || true)
  case "$sdl" in "$sdl_want".*) ;; *) fail "SDL3 $sdl_want.x expected, found '${sdl:-nothing}'";; esac
  local im; im=$(sed -n 's/^#define IMGUI_VERSION *"\(.*\)"/\1/p' "$deps/imgui/imgui.h")
  case "$im" in "$imgui_want".*) ;; *) fail "Dear ImGui $imgui_want.x expected, found '${im:-nothing}'";; esac
  say "SDL3 $sdl, Dear ImGui $im in $deps"
}

install_packages
mkdir -p "$deps"
fetch_sources
build_sdl
place_imgui
check_versions

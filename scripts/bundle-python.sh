#!/usr/bin/env bash
# Lays out the payload's own Python 3 interpreter in DEST, made from Debian 11 packages so that it
# needs nothing newer than that system's C library and finds its libraries relative to itself:
#   DEST/bin/python3                      the interpreter (run path $ORIGIN/../lib)
#   DEST/lib/python3.9/...                the standard library, pruned to what the payload can use
#   DEST/lib/python3.9/lib-dynload/*.so   extension modules (run path $ORIGIN/../..)
#   DEST/lib/*.so.*                       OpenSSL, libffi, zlib, bzip2, xz, expat, mpdecimal
#   DEST/lib/python3.9/sitecustomize.py   points OpenSSL at the machine's certificate store
#   scripts/bundle-python.sh DEST
# The packages are fetched once through a private apt state (the machine's configured mirror) and
# the prepared tree is cached in PYTHON_CACHE (default <repo>/.deps/python); later runs only copy.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
dest=${1:?usage: bundle-python.sh DEST}
cache=${PYTHON_CACHE:-$repo/.deps/python}
fail() { printf 'bundle-python: %s\n' "$*" >&2; exit 1; }

packages=(python3.9-minimal libpython3.9-minimal libpython3.9-stdlib libssl1.1 libffi7 libexpat1 zlib1g
          libbz2-1.0 liblzma5 libmpdec3)
# Parts of the standard library the payload never uses: test suites, GUI and terminal toolkits,
# installers, and modules whose system libraries the bundle leaves out.
prune_lib=(test idlelib tkinter turtledemo ensurepip lib2to3 pydoc_data distutils/tests unittest/test
           ctypes/test sqlite3/test curses dbm sqlite3 config-3.9-x86_64-linux-gnu turtle.py
           site-packages dist-packages)
prune_dynload=('_test*' _ctypes_test '_xxtest*' xxlimited _xxsubinterpreters '_curses*' _dbm _gdbm nis
               ossaudiodev readline _sqlite3 _tkinter audioop _crypt _uuid)

# The recipe's fingerprint: a changed script rebuilds the cached tree.
stamp=$(cat "$0" "$repo/payload/python/sitecustomize.py" | sha256sum | cut -c1-16)

prepare() {
  local uri
  # shellcheck source=/dev/null
  uri=$(source <(sed -n '/^mirror_uri() {/,/^}/p' "$repo/scripts/setup-deps.sh"); mirror_uri)
  [ -n "$uri" ] || fail "could not read the Debian mirror from /etc/apt"
  work=$(mktemp -d "$cache.work-XXXXXX")
  trap 'rm -rf "$work"' EXIT
  # The downloaded packages stay beside the cache, so a failed preparation does not fetch them again.
  local state=$cache.apt root=$work/root tree=$work/tree
  mkdir -p "$state/lists/partial" "$root" "$tree/bin" "$tree/lib"
  printf 'deb %s bullseye main\n' "$uri" > "$state/sources.list"
  local opts=(-o "Dir::Etc::sourcelist=$state/sources.list" -o "Dir::Etc::sourceparts=-"
              -o "Dir::State::Lists=$state/lists" -o "Dir::Cache::archives=$state"
              -o "APT::Architecture=amd64" -o "Debug::NoLocking=1" -o "APT::Sandbox::User=root")
  if [ "$(ls "$state"/*.deb 2>/dev/null | wc -l)" != "${#packages[@]}" ]; then
    rm -f "$state"/*.deb
    apt-get "${opts[@]}" update -qq >/dev/null || fail "apt-get update of the private list did not work"
    ( cd "$state" && apt-get "${opts[@]}" download -qq "${packages[@]/%//bullseye}" >/dev/null ) \
      || fail "apt-get download of ${packages[*]} did not work"
  fi
  for deb in "$state"/*.deb; do dpkg-deb -x "$deb" "$root"; done

  cp "$root/usr/bin/python3.9" "$tree/bin/python3"
  cp -a "$root/usr/lib/python3.9" "$tree/lib/python3.9"
  for lib in libssl.so.1.1 libcrypto.so.1.1 libffi.so.7 libmpdec.so.3 libz.so.1 libbz2.so.1.0 \
             liblzma.so.5 libexpat.so.1; do
    cp -L "$(find "$root" -name "$lib" | head -n 1)" "$tree/lib/$lib"
  done
  local py=$tree/lib/python3.9
  for name in "${prune_lib[@]}"; do rm -rf "${py:?}/$name"; done
  for name in "${prune_dynload[@]}"; do rm -f "$py"/lib-dynload/$name.cpython-39-*.so; done
  find "$tree" -name __pycache__ -type d -prune -exec rm -rf {} +
  # Debian links some files to its /etc; none of them is needed here.
  find "$tree" -type l -lname '/*' -delete
  cp "$repo/payload/python/sitecustomize.py" "$py/sitecustomize.py"

  # Stripped before the run paths are set: strip rewrites the file in a way that undoes patchelf's work.
  strip --strip-unneeded "$tree/bin/python3" "$tree"/lib/*.so.* "$py"/lib-dynload/*.so
  patchelf --set-rpath '$ORIGIN/../lib' "$tree/bin/python3"
  for so in "$tree"/lib/*.so.*; do patchelf --set-rpath '$ORIGIN' "$so"; done
  for so in "$py"/lib-dynload/*.so; do patchelf --set-rpath '$ORIGIN/../..' "$so"; done

  # Every module the payload and HTTPS need must load from the tree alone.
  env -i "$tree/bin/python3" -I -S -c 'import ssl, zlib, zipfile, hashlib, json, bz2, lzma, ctypes, decimal, pyexpat' \
    || fail "the prepared interpreter cannot import its modules"
  echo "$stamp" > "$tree/.bundle-stamp"
  rm -rf "$cache"
  mv "$tree" "$cache"
}

if [ "$(cat "$cache/.bundle-stamp" 2>/dev/null)" != "$stamp" ]; then
  mkdir -p "$(dirname "$cache")"
  prepare
fi
if [ "$(cat "$dest/.bundle-stamp" 2>/dev/null)" != "$stamp" ]; then
  rm -rf "$dest"
  mkdir -p "$(dirname "$dest")"
  cp -a "$cache" "$dest"
fi

#!/usr/bin/env bash
# Lists every link and every ELF run path in an AppDir and fails on any that leads outside it:
# an absolute link target, a relative one that climbs out, an absolute run path, or a $ORIGIN run
# path that climbs out. Such a path names the building machine and breaks the image elsewhere.
# With --glibc, also every ELF file (and each FILE named after DIR, such as the runtime that heads
# the image) that asks for a C library symbol version newer than MAX: it would not start on the
# older systems the image is meant for.
#   scripts/check-appdir.sh [--glibc MAX] DIR [FILE...]
#                                      prints one line per offender; exit 1 when there is any
set -euo pipefail
glibc_max=""
if [ "${1:-}" = --glibc ]; then
  glibc_max=${2:?usage: check-appdir.sh [--glibc MAX] DIR [FILE...]}
  shift 2
fi
dir=$(realpath "${1:?usage: check-appdir.sh [--glibc MAX] DIR [FILE...]}")
shift
bad=0
offend() { printf 'outside the AppDir: %s\n' "$*"; bad=1; }
# The newest GLIBC_ version ELF file $1 asks for, if it is newer than the allowed one.
check_glibc() {
  local newest
  newest=$(objdump -T "$1" 2>/dev/null | grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/^GLIBC_//' | sort -Vu | tail -n 1 || true)
  [ -n "$newest" ] || return 0  # a static program, or one that asks for no versioned symbol
  if [ "$(printf '%s\n%s\n' "$newest" "$glibc_max" | sort -V | tail -n 1)" != "$glibc_max" ]; then
    printf 'needs a newer C library: %s asks for GLIBC_%s (at most %s)\n' "$2" "$newest" "$glibc_max"
    bad=1
  fi
}
inside() { case "$1" in "$dir" | "$dir"/*) return 0 ;; *) return 1 ;; esac; }

while IFS= read -r -d '' link; do
  target=$(readlink "$link")
  case "$target" in
    /*) offend "link ${link#"$dir"/} -> $target" ;;
    *) inside "$(realpath -m "$(dirname "$link")/$target")" || offend "link ${link#"$dir"/} -> $target" ;;
  esac
done < <(find "$dir" -type l -print0)

while IFS= read -r -d '' file; do
  # The ELF magic, read without starting a program per file.
  magic=""
  LC_ALL=C IFS= read -r -n 4 magic < "$file" || true
  [ "$magic" = $'\x7fELF' ] || continue
  [ -z "$glibc_max" ] || check_glibc "$file" "${file#"$dir"/}"
  paths=$(readelf -d "$file" 2>/dev/null | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]$/\2/p' | tr ':' '\n')
  while IFS= read -r path; do
    [ -n "$path" ] || continue
    case "$path" in
      '$ORIGIN'* | '${ORIGIN}'*)
        rest=${path#'$ORIGIN'}; rest=${rest#'${ORIGIN}'}
        inside "$(realpath -m "$(dirname "$file")/$rest")" || offend "run path of ${file#"$dir"/}: $path" ;;
      *) offend "run path of ${file#"$dir"/}: $path" ;;
    esac
  done <<< "$paths"
done < <(find "$dir" -type f -print0)

if [ -n "$glibc_max" ]; then
  for file in "$@"; do check_glibc "$file" "$file"; done
fi
exit "$bad"

#!/usr/bin/env bash
# Lists every link and every ELF run path in an AppDir and fails on any that leads outside it:
# an absolute link target, a relative one that climbs out, an absolute run path, or a $ORIGIN run
# path that climbs out. Such a path names the building machine and breaks the image elsewhere.
#   scripts/check-appdir.sh DIR        prints one line per offender; exit 1 when there is any
set -euo pipefail
dir=$(realpath "${1:?usage: check-appdir.sh DIR}")
bad=0
offend() { printf 'outside the AppDir: %s\n' "$*"; bad=1; }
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
exit "$bad"

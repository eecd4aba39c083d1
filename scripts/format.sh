#!/usr/bin/env bash
# Formats every C++ source of the checkout once: clang-format with .clang-format (120 columns), then
# the one section-banner style (scripts/section-banners.py). Run from anywhere; rewrites files in place.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
mapfile -t files < <(git ls-files '*.cpp' '*.h' | grep -v '^fuzz/corpus/')
clang-format -i --style=file "${files[@]}"
python3 scripts/section-banners.py "${files[@]}"

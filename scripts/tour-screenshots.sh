#!/usr/bin/env bash
# Makes the pictures of the README's tour with the program itself, on the virtual device: the main
# page in English and Chinese, and every tool window that `nevrix --help` lists. A window that the
# built-in model record leaves out is taken on the demo record that has it.
# Usage: scripts/tour-screenshots.sh [BUILD_DIR] [OUT_DIR]   (default: build docs/tour)
set -euo pipefail
build=${1:-build}
out=${2:-docs/tour}
nevrix="$build/bin/nevrix"
mkdir -p "$out"
shoot() {
    local file=$1
    shift
    xvfb-run -a -s "-screen 0 1600x1000x24" "$nevrix" --simulate "$@" --screenshot "$out/$file.png"
}
shoot main --language en
shoot main-cn --language cn_zh
windows=$("$nevrix" --help | sed -n '/^Tool windows/,$p' | awk 'NR > 1 && /^  [a-z]/ {print $1}')
for w in $windows; do
    shoot "$w" --open "$w" 2>/dev/null || shoot "$w" --sim-model 201 --open "$w"
done
ls "$out"

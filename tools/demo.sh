#!/usr/bin/env bash
# Builds the package and starts a demonstration program in a window:
#
#   bash tools/demo.sh [SpriteWalk|LumaDemo] [the program's options]
#
# SpriteWalk is the default. On a machine without a display the program runs
# headless for 300 frames (SpriteWalk walks by itself) and writes its last
# frame into build/<program>.bmp, and says so.
#   QK_BUILD_DIR  build directory (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

program="${1:-SpriteWalk}"
[ $# -gt 0 ] && shift
case "$program" in
  SpriteWalk | LumaDemo) ;;
  *)
    echo "usage: bash tools/demo.sh [SpriteWalk|LumaDemo] [options]" >&2
    exit 2
    ;;
esac

bash tools/deps.sh
build="${QK_BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target "$program"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${QK_HOST:-sdl2}" != headless ]; then
  exec "$build/bin/$program" "$@"
fi
shot="$PWD/$build/$program.bmp"
walk=()
[ "$program" = SpriteWalk ] && walk=(--walk)
QK_HOST=headless "$build/bin/$program" --frames 300 --screenshot "$shot" "${walk[@]}" "$@"
echo "No display here: $program ran headless for 300 frames; its last frame is in $shot"

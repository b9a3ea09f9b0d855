#!/usr/bin/env bash
# Builds the package and starts a demonstration program in a window:
#
#   bash tools/demo.sh [SpriteWalk|LumaDemo|PlayPanel|TapeWriter|EchoMonitor] [the program's options]
#
# SpriteWalk is the default. On a machine without a display the program runs
# headless for 300 frames, writes its last frame into build/<program>.bmp,
# and says so. There SpriteWalk walks by itself, PlayPanel plays a tone made
# with sox, TapeWriter records a tone into build/test.wav and EchoMonitor
# plays back a captured tone; what PlayPanel and EchoMonitor played goes into
# build/<program>.wav.
#   QK_BUILD_DIR  build directory (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

program="${1:-SpriteWalk}"
[ $# -gt 0 ] && shift
case "$program" in
  SpriteWalk | LumaDemo | PlayPanel | TapeWriter | EchoMonitor) ;;
  *)
    echo "usage: bash tools/demo.sh [SpriteWalk|LumaDemo|PlayPanel|TapeWriter|EchoMonitor] [options]" >&2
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
dir="$(cd "$build" && pwd)"
shot="$dir/$program.bmp"
sound="$dir/$program.wav"
own=()
case "$program" in
  SpriteWalk) own=(--walk) ;;
  PlayPanel)
    sox -q -n -r 44100 -b 16 -c 2 "$dir/tone.wav" synth 4 sine 440 gain -6
    own=(--play "$dir/tone.wav" --sound-out "$sound")
    ;;
  TapeWriter) own=(--record --tone 440) ;;
  EchoMonitor) own=(--tone 440 --sound-out "$sound") ;;
esac
# Run in the build directory, where TapeWriter writes test.wav.
(cd "$dir" && QK_HOST=headless "$dir/bin/$program" --frames 300 --screenshot "$shot" "${own[@]}" "$@")
# The program itself says where its last frame and its sound went.
echo "No display here: $program ran headless for 300 frames."

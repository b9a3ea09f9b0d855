#!/usr/bin/env bash
# The README's first game, its three code blocks taken from README.md as
# they stand, built against an installed package and run headless: the
# player, its arrow key held down, stops at the wall it walks into and bumps
# once, with its sound; without a key it stays where it starts.
#   bash tools/readme-game.sh <installed prefix> [build folder]
#   (default build folder: build-readme-game in the tree)
set -euo pipefail
prefix="$(realpath "${1:?usage: tools/readme-game.sh <installed prefix> [build folder]}")"
tree="$(realpath "$(dirname "$0")/..")"
root="$(realpath -m "${2:-$tree/build-readme-game}")"
cd "$tree"

rm -rf "$root/source" "$root/build"
mkdir -p "$root/source"
bash tools/readme-block.sh "Your first game" cmake >"$root/source/CMakeLists.txt"
bash tools/readme-block.sh "Your first game" text >"$root/source/MainForm.txt"
bash tools/readme-block.sh "Your first game" cpp >"$root/source/Maze.cpp"
cmake -S "$root/source" -B "$root/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$root/build"
game="$root/build/maze"

# Each run: the arguments and what the game says at the end. The player
# starts at 48,112, two pixels a frame; the walls are the border and a
# column whose left side is at x 176.
runs=(
  "120 right|player 160,112 bumps 1 voices 1"
  "120 left|player 16,112 bumps 1 voices 1"
  "120 up|player 48,16 bumps 1 voices 1"
  "120 down|player 48,208 bumps 1 voices 1"
  "30|player 48,112 bumps 0 voices 0"
)
for run in "${runs[@]}"; do
  arguments="${run%%|*}"
  expected="${run#*|}"
  code=0
  # shellcheck disable=SC2086  # the arguments are words
  said="$(QK_HOST=headless timeout 60 "$game" $arguments 2>"$root/stderr")" || code=$?
  if [ "$code" != 0 ] || [ "$said" != "$expected" ] || [ -s "$root/stderr" ]; then
    echo "the README's game, maze $arguments: exit code $code, said \"$said\", not \"$expected\"" >&2
    cat "$root/stderr" >&2
    exit 1
  fi
done
echo "the README's first game: built as it stands against the installed package; the player stops at the walls"

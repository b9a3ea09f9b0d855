#!/usr/bin/env bash
# The builds that users make, checked as CI checks them, each a stage of its
# own (all of them, in this order, when none is named):
#
#   bash tools/check-builds.sh [release] [package] [subdirectory] [tsan]
#
#   release       a Release build with GCC runs the test suite;
#   package       that build is installed into a prefix, and the first program
#                 (tools/first-program) is built against the installed package
#                 (find_package) and run headless; the README's first program,
#                 its three code blocks taken from README.md as they stand, is
#                 built against the installed package and run headless for a
#                 few frames, and so is the README's first game
#                 (tools/readme-game.sh); the README's demonstration command
#                 runs headless;
#   subdirectory  the first program is built against the source tree
#                 (add_subdirectory, which must bring the run-time libraries)
#                 and run headless; only what the program needs is built, and
#                 without optimisation, which this check does not need;
#   tsan          a Debug build with ThreadSanitizer runs the sound and network
#                 play tests.
#
# The clang build is CI's sanitizer build (.ci/run), where the tests and the
# fuzz targets are built together.
#   QK_WERROR  1: warnings are errors (CI)
#   QK_CHECK_DIR  where the builds go (default: build-check)
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh
root="${QK_CHECK_DIR:-build-check}"
werror=OFF
[ "${QK_WERROR:-0}" = 1 ] && werror=ON
jobs="$(nproc)"
export ASAN_OPTIONS= UBSAN_OPTIONS=

# build <dir> <compiler> <type>: configures, builds and runs the tests.
build() {
  cmake -S . -B "$1" -G Ninja -DCMAKE_CXX_COMPILER="$2" -DCMAKE_BUILD_TYPE="$3" -DQK_WERROR="$werror" >/dev/null
  cmake --build "$1"
  ctest --test-dir "$1" --output-on-failure -j "$jobs"
}

# expect <what> <exit code> <text on standard error or ""> <program and arguments...>
# runs the program with QK_HOST=headless (`env -u QK_HOST ...` undoes it).
expect() {
  local what="$1" code="$2" text="$3"
  shift 3
  local err actual=0
  err="$(QK_HOST=headless timeout 60 "$@" 2>&1 >/dev/null)" || actual=$?
  if [ "$actual" != "$code" ]; then
    echo "$what: exit code $actual, not $code; it said: $err" >&2
    exit 1
  fi
  local wrong=0
  if [ -z "$text" ]; then
    [ -z "$err" ] || wrong=1
  elif [[ "$err" != *"$text"* ]]; then
    wrong=1
  fi
  if [ "$wrong" = 1 ]; then
    echo "$what: said \"$err\", not \"$text\"" >&2
    exit 1
  fi
}

# run_first_program <program>: ends on its own on the real clock; a failing
# handler prints its message; an error that escapes start-up fails the program.
run_first_program() {
  local start end
  start="$(date +%s%N)"
  expect "first program, 30 frames" 0 "" "$1" --frames 30
  end="$(date +%s%N)"
  if [ $(( (end - start) / 1000000 )) -lt 400 ]; then
    echo "first program: 30 frames of 16 ms took under 400 ms: not the real clock" >&2
    exit 1
  fi
  expect "first program, a missing picture" 0 "Cannot open file \"/nonexistent/picture.bmp\". No such file or directory" \
         "$1" --frames 2 --picture /nonexistent/picture.bmp
  expect "first program, a bad frame count" 1 "'ten' is not a valid integer value." "$1" --frames ten
}

release="$root/gcc-release"
prefix="$root/prefix"

stage_release() {
  build "$release" g++ Release
}

stage_package() {
  rm -rf "$prefix"
  cmake --install "$release" --prefix "$prefix" >/dev/null
  local program="$root/first-program-package"
  cmake -S tools/first-program -B "$program" -G Ninja -DCMAKE_PREFIX_PATH="$(realpath "$prefix")" >/dev/null
  cmake --build "$program"
  run_first_program "$program/first-program"
  echo "first program: built against the installed package, and ran"
  check_readme_program
  bash tools/readme-game.sh "$prefix" "$root/readme-game"
  check_demo_command
}

# The first program with the library's tree: the library is built a second
# time here, so only what the program needs, unoptimised (no build type).
stage_subdirectory() {
  local program="$root/first-program-tree"
  cmake -S tools/first-program -B "$program" -G Ninja -DVANTREL_SOURCE_DIR="$PWD" -DCMAKE_BUILD_TYPE= \
        -DQK_WERROR="$werror" >/dev/null
  cmake --build "$program"
  run_first_program "$program/first-program"
  # The run-time libraries that the package installs come with Vantrel::Vantrel
  # in the tree as well, where the loader finds them beside the package.
  local libraries library
  [ -d "$prefix" ] || { echo "the subdirectory stage compares with the installed package: run the package stage first" >&2; exit 1; }
  libraries="$(find "$prefix" -name '*.dll' -printf '%f\n' | sort)"
  [ -n "$libraries" ] || { echo "the installed package holds no run-time libraries" >&2; exit 1; }
  for library in $libraries; do
    if [ ! -f "$program/vantrel/lib/$library" ]; then
      echo "first program with add_subdirectory: $library was not built" >&2
      exit 1
    fi
  done
  echo "first program: built against the source tree, and ran"
}

check_readme_program() {
  local readme="$root/readme-program"
  rm -rf "$readme"
  mkdir -p "$readme/source"
  bash tools/readme-block.sh "Your first program" cmake >"$readme/source/CMakeLists.txt"
  bash tools/readme-block.sh "Your first program" text >"$readme/source/MainForm.txt"
  bash tools/readme-block.sh "Your first program" cpp >"$readme/source/Game.cpp"
  cmake -S "$readme/source" -B "$readme/build" -G Ninja -DCMAKE_PREFIX_PATH="$(realpath "$prefix")" >/dev/null
  cmake --build "$readme/build"
  local game="$readme/build/game"
  expect "the README's program, 5 frames" 0 "" "$game" 5
  expect "the README's program without a display" 0 \
         "No display (DISPLAY and WAYLAND_DISPLAY are not set): running headless" \
         env -u QK_HOST -u DISPLAY -u WAYLAND_DISPLAY "$game" 5
  expect "the README's program with a misspelt host" 1 \
         "Unknown host 'headles' (QK_HOST: headless or sdl2)
QK_HOST=headless runs the program without a display." env QK_HOST=headles "$game" 5
  echo "the README's first program: built as it stands against the installed package, and ran"
}

# The README's demonstration command on a machine without a display: the
# program runs headless and writes its last frame; the package installs it.
check_demo_command() {
  rm -f "$release/SpriteWalk.bmp"
  env -u DISPLAY -u WAYLAND_DISPLAY QK_BUILD_DIR="$release" bash tools/demo.sh
  [ "$(head -c 2 "$release/SpriteWalk.bmp")" = BM ] || { echo "tools/demo.sh wrote no bitmap" >&2; exit 1; }
  for demo in SpriteWalk LumaDemo; do
    [ -x "$prefix/bin/$demo" ] || { echo "the package does not install $demo" >&2; exit 1; }
  done
  echo "the README's demonstration command: ran SpriteWalk headless and wrote its last frame"
}

# The sound and network play tests once more with ThreadSanitizer: playback,
# capture and the receive thread hand their work to the main thread, and the
# network providers report from threads of their own.
stage_tsan() {
  local tsan="$root/gcc-tsan"
  cmake -S . -B "$tsan" -G Ninja -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Debug -DQK_SANITIZE_THREAD=ON \
        -DQK_WERROR="$werror" -DQK_BUILD_BENCH=OFF >/dev/null
  cmake --build "$tsan" --target sound_tests play_tests dplay_tests dplay_net_tests
  for suite in sound_tests play_tests dplay_tests dplay_net_tests; do
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$tsan/bin/$suite" --gtest_brief=1
  done
  echo "sound and network play tests: clean under ThreadSanitizer"
}

stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(release package subdirectory tsan)
for stage in "${stages[@]}"; do
  case "$stage" in
    release | package | subdirectory | tsan) "stage_$stage" ;;
    *) echo "usage: bash tools/check-builds.sh [release] [package] [subdirectory] [tsan]" >&2; exit 2 ;;
  esac
done

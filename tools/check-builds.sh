#!/usr/bin/env bash
# The builds that users make, checked as CI checks them:
#   - a Release build with GCC runs the test suite, is installed into a
#     prefix, and the first program (tools/first-program) is built against
#     the installed package (find_package) and against the source tree
#     (add_subdirectory) and run headless;
#   - a RelWithDebInfo build with clang runs the test suite;
#   - a Debug build with ThreadSanitizer runs the sound tests.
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
expect() {
  local what="$1" code="$2" text="$3"
  shift 3
  local err actual=0
  err="$(QK_HOST=headless timeout 60 "$@" 2>&1 >/dev/null)" || actual=$?
  if [ "$actual" != "$code" ]; then
    echo "first program, $what: exit code $actual, not $code; it said: $err" >&2
    exit 1
  fi
  local wrong=0
  if [ -z "$text" ]; then
    [ -z "$err" ] || wrong=1
  elif [[ "$err" != *"$text"* ]]; then
    wrong=1
  fi
  if [ "$wrong" = 1 ]; then
    echo "first program, $what: said \"$err\", not \"$text\"" >&2
    exit 1
  fi
}

# run_first_program <program>: ends on its own on the real clock; a failing
# handler prints its message; an error that escapes start-up fails the program.
run_first_program() {
  local start end
  start="$(date +%s%N)"
  expect "30 frames" 0 "" "$1" --frames 30
  end="$(date +%s%N)"
  if [ $(( (end - start) / 1000000 )) -lt 400 ]; then
    echo "first program: 30 frames of 16 ms took under 400 ms: not the real clock" >&2
    exit 1
  fi
  expect "a missing picture" 0 "Cannot open file \"/nonexistent/picture.bmp\". No such file or directory" \
         "$1" --frames 2 --picture /nonexistent/picture.bmp
  expect "a bad frame count" 1 "'ten' is not a valid integer value." "$1" --frames ten
}

release="$root/gcc-release"
build "$release" g++ Release
prefix="$root/prefix"
rm -rf "$prefix"
cmake --install "$release" --prefix "$prefix" >/dev/null

program="$root/first-program-package"
cmake -S tools/first-program -B "$program" -G Ninja -DCMAKE_PREFIX_PATH="$(realpath "$prefix")" >/dev/null
cmake --build "$program"
run_first_program "$program/first-program"

program="$root/first-program-tree"
cmake -S tools/first-program -B "$program" -G Ninja -DVANTREL_SOURCE_DIR="$PWD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$program"
run_first_program "$program/first-program"
echo "first program: built against the installed package and the source tree, and ran"

build "$root/clang-relwithdebinfo" clang++ RelWithDebInfo

# The sound tests once more with ThreadSanitizer: playback and capture run
# worker threads that hand their work to the main thread.
tsan="$root/gcc-tsan"
cmake -S . -B "$tsan" -G Ninja -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Debug -DQK_SANITIZE_THREAD=ON \
      -DQK_WERROR="$werror" -DQK_BUILD_BENCH=OFF >/dev/null
cmake --build "$tsan" --target sound_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$tsan/bin/sound_tests" --gtest_brief=1
echo "sound tests: clean under ThreadSanitizer"

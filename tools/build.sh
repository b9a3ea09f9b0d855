#!/usr/bin/env bash
# Builds everything: the stand-in platforms, the library, the package, the
# tools, the tests and the benchmarks.
#   QK_BUILD_DIR  build directory (default: build)
#   QK_SANITIZE   1: build with AddressSanitizer and UndefinedBehaviorSanitizer
#   QK_WERROR     1: warnings are errors (CI and the project's developers)
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh
build="${QK_BUILD_DIR:-build}"
sanitize=OFF
werror=OFF
[ "${QK_WERROR:-0}" = 1 ] && werror=ON
type=RelWithDebInfo
if [ "${QK_SANITIZE:-0}" = 1 ]; then
  sanitize=ON
  type=Debug
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DQK_SANITIZE="$sanitize" -DQK_WERROR="$werror" >/dev/null
cmake --build "$build"

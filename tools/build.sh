#!/usr/bin/env bash
# Builds everything: the stand-in platforms, the library, the package, the
# tools, the tests and the benchmarks.
#   QK_BUILD_DIR  build directory (default: build)
#   QK_SANITIZE   1: build with AddressSanitizer and UndefinedBehaviorSanitizer
#   QK_WERROR     1: warnings are errors (CI and the project's developers)
#   QK_CXX        the compiler (default: CMake's choice, g++ on Debian)
#   QK_FUZZ       1: the fuzz targets too (with QK_SANITIZE=1 and clang++;
#                 tools/fuzz.sh runs them from this build directory)
#   QK_BENCH      0: without the benchmarks
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh
build="${QK_BUILD_DIR:-build}"
on() { [ "$1" = "$2" ] && echo ON || echo OFF; }
type=RelWithDebInfo
[ "${QK_SANITIZE:-0}" = 1 ] && type=Debug
options=(-DCMAKE_BUILD_TYPE="$type" -DQK_SANITIZE="$(on "${QK_SANITIZE:-0}" 1)" -DQK_WERROR="$(on "${QK_WERROR:-0}" 1)"
         -DQK_BUILD_FUZZ="$(on "${QK_FUZZ:-0}" 1)" -DQK_BUILD_BENCH="$(on "${QK_BENCH:-1}" 1)")
[ -n "${QK_CXX:-}" ] && options+=(-DCMAKE_CXX_COMPILER="$QK_CXX")
cmake -S . -B "$build" -G Ninja "${options[@]}" >/dev/null
cmake --build "$build"

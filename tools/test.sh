#!/usr/bin/env bash
# Builds everything and runs the whole test suite (headless, deterministic).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/build.sh
export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
ctest --test-dir "${QK_BUILD_DIR:-build}" --output-on-failure -j "$(nproc)"

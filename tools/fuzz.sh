#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer), writes their seeds with the library's own
# writers and runs every target on its corpus, several at a time.
#
#   bash tools/fuzz.sh 600          each target for 600 seconds
#   bash tools/fuzz.sh --runs N     each target for N inputs beyond its corpus
#   bash tools/fuzz.sh --smoke      each target for 15 seconds (CI)
#   bash tools/fuzz.sh ... dib wave only the targets named
#
#   QK_FUZZ_BUILD_DIR  build directory (default: build-fuzz); one configured
#                      already with the fuzz targets (as tools/build.sh with
#                      QK_FUZZ=1 configures it) is used as it is
#   QK_FUZZ_JOBS       targets run at once, and build jobs (default: nproc)
#
# Every seed is first read once by its target with no error allowed.
# Each target's corpus grows in <build>/fuzz-corpus/<target>; what it finds
# (crash-, leak-, timeout-, oom- files) lands in <build>/fuzz-findings/<target>
# and its log in <build>/fuzz-logs/<target>.log. Exits non-zero when a target
# finds something or fails to run.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0" >&2
  exit 2
}

limit=(-max_total_time=60)
names=()
while [ $# -gt 0 ]; do
  case "$1" in
    --smoke) limit=(-max_total_time=15) ;;
    --runs) [ $# -ge 2 ] || usage; limit=(-runs="$2"); shift ;;
    -h | --help) usage ;;
    [0-9]*) limit=(-max_total_time="$1") ;;
    -*) usage ;;
    *) names+=("$1") ;;
  esac
  shift
done

build="${QK_FUZZ_BUILD_DIR:-build-fuzz}"
jobs="${QK_FUZZ_JOBS:-$(nproc)}"

bash tools/deps.sh
if ! grep -qs '^QK_BUILD_FUZZ:BOOL=ON$' "$build/CMakeCache.txt"; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DQK_BUILD_FUZZ=ON -DQK_BUILD_TESTS=OFF -DQK_BUILD_BENCH=OFF >/dev/null
fi
ninja -C "$build" -j "$jobs" fuzz

if [ ${#names[@]} -eq 0 ]; then
  for program in "$build"/bin/fuzz_*; do
    name="${program##*/fuzz_}"
    [ "$name" = make_seeds ] || names+=("$name")
  done
fi

seeds="$build/fuzz-seeds"
rm -rf "$seeds"
"$build/bin/fuzz_make_seeds" "$seeds"

# Leaks count; UBSan reports stop the run with a stack.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
export QK_HOST=headless

# The seeds are files other readers take for what they are.
identify "$seeds"/dib/*.bmp >/dev/null
sox --info "$seeds"/wave/*.wav >/dev/null

readonly kSeedRefused=90

# run_target <name>: first every seed once, where the library may raise
# nothing (QK_FUZZ_STRICT), then the target on its corpus; its exit code is
# libFuzzer's, or kSeedRefused.
run_target() {
  local name="$1" log="$build/fuzz-logs/$1.log"
  local corpus="$build/fuzz-corpus/$name" findings="$build/fuzz-findings/$name"
  mkdir -p "$corpus" "$findings" "$seeds/$name"
  QK_FUZZ_STRICT=1 "$build/bin/fuzz_$name" "$seeds/$name"/* >"$log" 2>&1 || return $kSeedRefused
  "$build/bin/fuzz_$name" "${limit[@]}" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=20 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$seeds/$name" >>"$log" 2>&1
}

# report <name> <exit code>: one line, and the files of what it found.
report() {
  local name="$1" code="$2" log="$build/fuzz-logs/$1.log"
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  [ -n "$runs" ] || runs=$(sed -n 's/^#\([0-9]*\).*/\1/p' "$log" | tail -1)
  local found
  found=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log")
  if [ "$code" -eq 0 ] && [ -z "$found" ]; then
    printf '%-18s ok      %s executions\n' "$name" "${runs:-0}"
    return 0
  fi
  if [ "$code" -eq $kSeedRefused ]; then
    printf '%-18s FAILED  a seed was refused or crashed, log %s\n' "$name" "$log"
    grep -m2 -E "^Running:|what\(\)|ERROR" "$log" | sed 's/^/    /' || true
    return 1
  fi
  printf '%-18s FAILED  %s executions (exit %s), log %s\n' "$name" "${runs:-0}" "$code" "$log"
  grep -m1 -E '^==[0-9]+==ERROR|runtime error|^==[0-9]+== ERROR|ALARM|out-of-memory|Timeout' "$log" | sed 's/^/    /' || true
  for file in $found; do echo "    found: $file"; done
  return 1
}

mkdir -p "$build/fuzz-logs"
declare -A pids=()
for name in "${names[@]}"; do
  [ -x "$build/bin/fuzz_$name" ] || { echo "no fuzz target $name" >&2; exit 2; }
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$name" &
  pids[$name]=$!
done

passed=0
failed=0
for name in "${names[@]}"; do
  code=0
  wait "${pids[$name]}" || code=$?
  if report "$name" "$code"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

# Timed steps for CI scripts (sourced):
#
#   step "<name>" <command...>   runs the command; a failure ends the script
#   print_steps                  the table of each step's wall and CPU time
#
# CPU time is what the step's processes used, all threads and children
# counted (the shell's reaped children, from /proc), so a step costs the same
# on a quiet machine and on a busy one.

QK_STEPS=()
QK_STEPS_START=$(date +%s.%N)

# children_cpu: the CPU seconds of this shell's reaped children so far.
children_cpu() {
  local ticks
  ticks=$(getconf CLK_TCK)
  # cutime and cstime, fields 16 and 17 of the line: the 14th and 15th after
  # the command name, which may hold blanks.
  sed 's/^.*) //' "/proc/$$/stat" | awk -v hz="$ticks" '{ printf "%.1f", ($14 + $15) / hz }'
}

step() {
  local name="$1"
  shift
  local start cpu
  start=$(date +%s.%N)
  cpu=$(children_cpu)
  echo "=== $name"
  "$@"
  QK_STEPS+=("$name|$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.0f", b - a }')|$(awk -v a="$cpu" -v b="$(children_cpu)" 'BEGIN { printf "%.1f", (b - a) / 60 }')")
}

print_steps() {
  local total_cpu=0 line name wall cpu
  echo
  printf '%-62s %7s %9s\n' "step" "wall s" "CPU min"
  for line in "${QK_STEPS[@]}"; do
    IFS='|' read -r name wall cpu <<<"$line"
    printf '%-62s %7s %9s\n' "$name" "$wall" "$cpu"
    total_cpu=$(awk -v a="$total_cpu" -v b="$cpu" 'BEGIN { printf "%.1f", a + b }')
  done
  printf '%-62s %7s %9s\n' "total" \
    "$(awk -v a="$QK_STEPS_START" -v b="$(date +%s.%N)" 'BEGIN { printf "%.0f", b - a }')" "$total_cpu"
  echo "cores: $(nproc) of $(getconf _NPROCESSORS_ONLN) online; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
}

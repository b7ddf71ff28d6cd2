#!/bin/bash
# What each finished operation keeps: runs operations of every kind through
# the engine's manager and worker on a device file and prints the process's
# resident and heap memory before and after them (memory_bench.cpp says how).
# The growth per operation, not the program's memory while it waits
# (idle_memory_bench.sh gives that).
#
#   bench/memory_bench.sh [folder for the device file] [operations] [rounds]
#
# Each round is a process of its own; the table shows every round and the
# median growth per finished operation. Builds a release copy in
# build/bench; BENCH_BIN overrides the program.
set -euo pipefail
export LC_ALL=C

# Memory, not storage, is measured: a tmpfs keeps the runs short.
folder=${1:-/dev/shm}
operations=${2:-1000}
rounds=${3:-3}
source "$(dirname "$0")/bench-program.sh"

bench=$(bench_program memory_bench)

work=$(mktemp -d "$folder/memory-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
# 1 MiB: every operation moves its whole buffer at least once.
head -c $((1 << 20)) /dev/urandom >"$work/device"

rss=() heap=()
for ((r = 1; r <= rounds; ++r)); do
  # The engine's log lines go to the standard streams; the figures are the
  # line that starts with operations=.
  out=$("$bench" "$work/device" "$work/image" "$operations" 2>&1) ||
    { echo "memory_bench failed: $(tail -n 5 <<<"$out")" >&2; exit 1; }
  out=$(grep '^operations=' <<<"$out")
  echo "round $r: $out"
  rss+=("$(sed -n 's/.*rss_per_operation=\([-0-9]*\).*/\1/p' <<<"$out")")
  heap+=("$(sed -n 's/.*heap_per_operation=\([-0-9]*\).*/\1/p' <<<"$out")")
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
  print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "kept per finished operation (growth over $operations operations, median of $rounds rounds;" \
  "not idle memory): resident $(median "${rss[@]}") bytes, heap $(median "${heap[@]}") bytes"

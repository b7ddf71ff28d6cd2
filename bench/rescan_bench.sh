#!/bin/bash
# The program's device scan (rescan_bench, in process) beside the same work
# done with the system's tools: lsblk -J -O (every block device and its
# properties) and then blkid -p on each device it lists (each file system
# signature), with 20 and then 100 loop disks of the bench's own attached,
# each holding a small FAT file system, beside whatever devices the machine
# has: both sides scan those too. The table counts the bench's loop disks the
# program listed apart from the machine's other disks. Needs root (loop
# devices).
#
#   bench/rescan_bench.sh [rounds] [scans per round]
#
# Each round runs both sides, the order alternating from round to round,
# each scans times; a side's figure in a round is the median of its scans.
# The table shows the medians over the rounds in milliseconds and the
# medians of the per-round ratios (program / tools), with the lowest and
# highest. "first" is a new device manager's first scan (the program's
# start), "rescan" the scan of a manager that knows the devices (Rescan).
# Builds a release copy in build/bench.
set -euo pipefail
export LC_ALL=C

rounds=${1:-3}
scans=${2:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/bench
[ "$(id -u)" -eq 0 ] && [ -e /dev/loop-control ] || { echo "needs root and loop devices" >&2; exit 1; }
for tool in lsblk blkid losetup mkfs.vfat; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQIV_TESTS=OFF -DQIV_BENCH=ON >/dev/null
cmake --build "$build" --target rescan_bench -j3 >/dev/null
bench=$build/bench/rescan_bench

work=$(mktemp -d /tmp/rescan-bench.XXXXXX)
loops=()
cleanup() {
  for loop in "${loops[@]}"; do losetup -d "$loop" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
truncate -s 16M "$work/fat"
mkfs.vfat -n BENCH "$work/fat" >/dev/null

now() { date +%s%N; }
median_of() {
  sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# The tools' scan, in microseconds: one lsblk, then blkid on every device it lists.
tools_scan() {
  local begin end json path
  begin=$(now)
  json=$(lsblk -J -O)
  for path in $(grep -o '"path": *"[^"]*"' <<<"$json" | sed 's/.*: *"\(.*\)"/\1/'); do
    blkid -p "$path" >/dev/null 2>&1 || true
  done
  end=$(now)
  echo $(((end - begin) / 1000))
}

declare -A samples devices
add() { samples[$1]="${samples[$1]:-} $2"; }
median() { tr ' ' '\n' <<<"${samples[$1]}" | grep -v '^$' | median_of; }
spread() {
  tr ' ' '\n' <<<"${samples[$1]}" | grep -v '^$' | sort -g | awk 'NR == 1 { low = $1 } { high = $1 }
    END { printf "%.2f-%.2f", low, high }'
}
ms() { awk -v v="$1" 'BEGIN { printf "%.1f", v / 1000 }'; }

program_side() {  # count
  local out
  out=$("$bench" "$scans" "${loops[@]}")
  first=$(awk '{ split($1, kv, "="); print kv[2] }' <<<"$out" | median_of)
  rescan=$(awk '{ split($2, kv, "="); print kv[2] }' <<<"$out" | median_of)
  add "$1 first" "$first"
  add "$1 rescan" "$rescan"
  devices[$1]=$(tail -1 <<<"$out" | awk '{ split($3, p, "="); split($5, n, "=")
    print n[2] " of them; " p[2] - n[2] " other disks" }')
}
tools_side() {  # count
  local i
  tools=$(for ((i = 0; i < scans; ++i)); do tools_scan; done | median_of)
  add "$1 tools" "$tools"
}

for count in 20 100; do
  while [ "${#loops[@]}" -lt "$count" ]; do
    copy=$work/disk${#loops[@]}
    cp --sparse=always "$work/fat" "$copy"
    loops+=("$(losetup --find --show "$copy")")
  done
  udevadm settle 2>/dev/null || true
  for ((r = 0; r < rounds; ++r)); do
    echo "$count loop disks: round $((r + 1)) of $rounds" >&2
    if ((r % 2)); then
      tools_side "$count"
      program_side "$count"
    else
      program_side "$count"
      tools_side "$count"
    fi
    add "$count first/tools" "$(awk -v a="$first" -v b="$tools" 'BEGIN { printf "%.4f", a / b }')"
    add "$count rescan/tools" "$(awk -v a="$rescan" -v b="$tools" 'BEGIN { printf "%.4f", a / b }')"
  done
done

echo "$rounds rounds of $scans scans a side; milliseconds, medians; ratios program / tools."
printf '%-11s %-26s %9s %9s %9s  %-18s %-18s\n' "loop disks" "the program listed" first rescan tools \
  "first / tools" "rescan / tools"
for count in 20 100; do
  printf '%-11s %-26s %9s %9s %9s  %-18s %-18s\n' "$count" "${devices[$count]}" \
    "$(ms "$(median "$count first")")" "$(ms "$(median "$count rescan")")" \
    "$(ms "$(median "$count tools")")" \
    "$(printf '%.2f (%s)' "$(median "$count first/tools")" "$(spread "$count first/tools")")" \
    "$(printf '%.2f (%s)' "$(median "$count rescan/tools")" "$(spread "$count rescan/tools")")"
done
echo "tools: lsblk -J -O, then blkid -p on each device it lists, as separate processes."

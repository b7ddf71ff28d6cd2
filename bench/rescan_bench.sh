#!/bin/bash
# The program's device scan (rescan_bench, in process) beside the same work
# done with the system's tools, two ways: lsblk -J -O (every block device
# and its properties) and then blkid -p on each device it lists (each file
# system signature), a process per device; and lsblk -J -O and then one
# blkid -c /dev/null, which probes every device the kernel lists in one
# process (no cache, so it reads each signature). With 20 and then 100 loop
# disks of the bench's own attached, each holding a small FAT file system,
# beside whatever devices the machine has: every side scans those too. The
# table counts the bench's loop disks the program listed apart from the
# machine's other disks. Needs root (loop devices).
#
#   bench/rescan_bench.sh [rounds] [scans per round] [idle seconds]
#
# Each round runs the three sides, in an order that rotates from round to
# round, each scans times; a side's figure in a round is the median of its
# scans. The table has a row per way of the tools: the medians over the
# rounds in milliseconds and the medians of the per-round ratios (program /
# tools), with the lowest and highest. "first" is a new device manager's
# first scan (the program's start), "rescan" the scan of a manager that
# knows the devices (Rescan). Builds a release copy in build/bench.
#
# First, before any loop disk of its own, it scans beside other users'
# mount namespaces: none, then 100 of uid 65534 with 1000 mounts each on
# paths of 3900 bytes (what unshare -Urm lets any user make), then those
# and one more that mounts and unmounts all the time, then 100 such that
# follow one more, which mounts or unmounts a tmpfs once a second (each of
# the 101 changes then). A row each: the medians over the rounds of the
# first scan and of the rescans, the longest any one scan kept the calling
# thread (the window's, in the program) busy, and the processor time the
# bench used while a manager that had scanned was left idle (the program's
# while its window waits: the watch on the other namespaces is all that
# runs), over idle seconds (120 unless given) after ten for its first look
# at the namespaces, in percent of one core.
set -euo pipefail
export LC_ALL=C

rounds=${1:-3}
scans=${2:-5}
idle=${3:-120}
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
# The same in two processes, in microseconds: one lsblk, then one blkid over
# every device.
one_blkid_scan() {
  local begin end
  begin=$(now)
  lsblk -J -O >/dev/null
  blkid -c /dev/null >/dev/null 2>&1 || true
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

field() {  # name: that field of every line, one a line
  awk -v name="$1" '{ for (i = 1; i <= NF; ++i) { split($i, kv, "="); if (kv[1] == name) print kv[2] } }'
}
program_side() {  # count
  local out
  out=$("$bench" "$scans" "${loops[@]}")
  first=$(field first_us <<<"$out" | median_of)
  rescan=$(field rescan_us <<<"$out" | median_of)
  add "$1 first" "$first"
  add "$1 rescan" "$rescan"
  devices[$1]=$(tail -1 <<<"$out" | awk '{ for (i = 1; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] = kv[2] }
    print v["named"] " of them; " v["physical"] - v["named"] " other disks" }')
}

tools_side() {  # count
  local i
  tools=$(for ((i = 0; i < scans; ++i)); do tools_scan; done | median_of)
  add "$1 tools" "$tools"
}
blkid_side() {  # count
  local i
  blkid=$(for ((i = 0; i < scans; ++i)); do one_blkid_scan; done | median_of)
  add "$1 blkid" "$blkid"
}

# Beside other users' mount namespaces, the machine's own disks only.
namespace_rows=("none|" "100 x 1000 mounts, 3.9 kB paths|--namespaces 100"
                "the same, and one changing|--namespaces 100 --changing"
                "100 following one, 1 change/s|--namespaces 100 --following")
namespace_table=()
for row in "${namespace_rows[@]}"; do
  name=${row%%|*}
  echo "mount namespaces: $name" >&2
  # shellcheck disable=SC2086
  out=$("$bench" --rescans "$scans" --idle "$idle" ${row#*|} "$rounds")
  namespace_table+=("$(printf '%-32s %10s %10s %10s %10s' "$name" "$(ms "$(field first_us <<<"$out" | median_of)")" \
    "$(ms "$(field rescan_us <<<"$out" | median_of)")" "$(ms "$(field longest_us <<<"$out" | sort -g | tail -1)")" \
    "$(field idle_cpu_percent <<<"$out")")")
done
for count in 20 100; do
  while [ "${#loops[@]}" -lt "$count" ]; do
    copy=$work/disk${#loops[@]}
    cp --sparse=always "$work/fat" "$copy"
    loops+=("$(losetup --find --show "$copy")")
  done
  udevadm settle 2>/dev/null || true
  sides=(program_side tools_side blkid_side)
  for ((r = 0; r < rounds; ++r)); do
    echo "$count loop disks: round $((r + 1)) of $rounds" >&2
    for ((i = 0; i < ${#sides[@]}; ++i)); do
      "${sides[(i + r) % ${#sides[@]}]}" "$count"
    done
    for way in tools blkid; do
      add "$count first/$way" "$(awk -v a="$first" -v b="${!way}" 'BEGIN { printf "%.4f", a / b }')"
      add "$count rescan/$way" "$(awk -v a="$rescan" -v b="${!way}" 'BEGIN { printf "%.4f", a / b }')"
    done
  done
done

echo "The program's scan beside other users' mount namespaces; $rounds runs of a first scan and"
echo "$scans rescans each; milliseconds: medians, and the longest any one scan kept the calling thread busy; then the"
echo "processor time of a manager left idle over $idle s (after 10 s to settle), % of one core."
printf '%-32s %10s %10s %10s %10s\n' "other mount namespaces" first rescan longest "idle CPU %"
printf '%s\n' "${namespace_table[@]}"
echo
echo "$rounds rounds of $scans scans a side; milliseconds, medians; ratios program / tools."
printf '%-11s %-26s %-16s %9s %9s %9s  %-18s %-18s\n' "loop disks" "the program listed" "tools" first rescan \
  "tools" "first / tools" "rescan / tools"
for count in 20 100; do
  for way in tools blkid; do
    case $way in
      tools) name="blkid -p each" ;;
      blkid) name="one blkid" ;;
    esac
    printf '%-11s %-26s %-16s %9s %9s %9s  %-18s %-18s\n' "$count" "${devices[$count]}" "$name" \
      "$(ms "$(median "$count first")")" "$(ms "$(median "$count rescan")")" \
      "$(ms "$(median "$count $way")")" \
      "$(printf '%.2f (%s)' "$(median "$count first/$way")" "$(spread "$count first/$way")")" \
      "$(printf '%.2f (%s)' "$(median "$count rescan/$way")" "$(spread "$count rescan/$way")")"
  done
done
echo "tools: lsblk -J -O, then \"blkid -p each\": blkid -p on each device it lists, a process each;"
echo "\"one blkid\": one blkid -c /dev/null over every device, two processes in all."

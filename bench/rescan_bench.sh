#!/bin/bash
# The program's device scan (rescan_bench, in process) beside the same work
# done with the system's tools, two ways: lsblk -J -O (every block device
# and its properties, among them the used and free figures of the file
# system mounted from each mounted one, a statfs of its mount point) and
# then blkid -p on each device it lists (each file system signature), a
# process per device; and lsblk -J -O and then one blkid -c /dev/null,
# which probes every device the kernel lists in one process (no cache, so
# it reads each signature). With 20 and then 100 loop disks of the bench's
# own attached, every other one holding a small ext4 file system mounted
# read-only in a folder of the bench's work folder (half of them: 10, then
# 50), the others a small FAT file system, not mounted; beside whatever
# devices the machine has: every side scans those too. The program's scan
# asks the figures (statvfs) of every file system mounted from a device,
# the machine's own too, once a scan, as lsblk -O does (once a mounted
# device; each of the bench's is mounted once). The table counts the
# bench's loop disks the program listed apart from the machine's other
# disks, and gives of the bench's mounted disks those whose figures the
# program's last scan told and those lsblk's last scan told. The bench runs
# in a mount namespace of its own (unshare), where its mounts are made, so
# that none shows outside it and all go with it, and its cleanup unmounts
# them and detaches its loop devices however it ends. Needs root (loop
# devices, mounts).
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
# mount namespaces: none of its own (the machine's, the one the bench was
# started in among them, are there in every row), then 100 of uid 65534
# with 1000 mounts each on paths of 3900 bytes (what unshare -Urm lets any
# user make), then those and one more that mounts and unmounts all the
# time, then 100 such that follow one more, which mounts or unmounts a
# tmpfs once a second (each of the 101 changes then). A row each: the medians over the rounds of the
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
for tool in lsblk blkid losetup mkfs.vfat mkfs.ext4 unshare; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done
if [ "${BENCH_OWN_NAMESPACE:-}" != 1 ]; then
  BENCH_OWN_NAMESPACE=1 exec unshare --mount --propagation private "$0" "$@"
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQIV_TESTS=OFF -DQIV_BENCH=ON >/dev/null
cmake --build "$build" --target rescan_bench -j3 >/dev/null
bench=$build/bench/rescan_bench

work=$(mktemp -d /tmp/rescan-bench.XXXXXX)
loops=()
mounted=()
cleanup() {
  for folder in "${mounted[@]}"; do umount "$folder" 2>/dev/null || true; done
  for loop in "${loops[@]}"; do losetup -d "$loop" 2>/dev/null || true; done
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
truncate -s 16M "$work/fat" "$work/ext4"
mkfs.vfat -n BENCH "$work/fat" >/dev/null
mkfs.ext4 -q -F -L BENCH "$work/ext4"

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
  printf '%s\n' "$json" >"$work/lsblk.json"
  echo $(((end - begin) / 1000))
}
# Of the bench's mounted disks, those whose used figure lsblk told in the
# tools' last scan (in its output a device's fsused comes before its path).
tools_figures() {
  awk -v disks="${loops[*]}" 'BEGIN { n = split(disks, list, " "); for (i = 1; i <= n; i += 2) want[list[i]] = 1 }
    /"fsused":/ { used = $0 !~ /null/ }
    /"path":/ { path = $2; gsub(/[",]/, "", path); if ((path in want) && used) ++told }
    END { print told + 0 }' "$work/lsblk.json"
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

declare -A samples devices program_figures lsblk_figures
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
    print v["named"] " of them (" v["mounted"] " mounted); " v["physical"] - v["named"] " other disks" }')
  program_figures[$1]=$(tail -1 <<<"$out" | field figures)
}

tools_side() {  # count
  local i
  tools=$(for ((i = 0; i < scans; ++i)); do tools_scan; done | median_of)
  add "$1 tools" "$tools"
  lsblk_figures[$1]=$(tools_figures)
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
  # Every other disk, from the first, holds ext4 and is mounted.
  while [ "${#loops[@]}" -lt "$count" ]; do
    index=${#loops[@]}
    copy=$work/disk$index
    if ((index % 2 == 0)); then
      cp --sparse=always "$work/ext4" "$copy"
      loops+=("$(losetup --find --show "$copy")")
      mkdir "$work/mnt$index"
      mounted+=("$work/mnt$index")
      mount -t ext4 -o ro "${loops[-1]}" "$work/mnt$index"
    else
      cp --sparse=always "$work/fat" "$copy"
      loops+=("$(losetup --find --show "$copy")")
    fi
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
printf '%-11s %-8s %-40s %-14s %-14s %9s %9s %9s  %-18s %-18s\n' "loop disks" mounted "the program listed" \
  "figures told" "tools" first rescan "tools" "first / tools" "rescan / tools"
for count in 20 100; do
  for way in tools blkid; do
    case $way in
      tools) name="blkid -p each" ;;
      blkid) name="one blkid" ;;
    esac
    printf '%-11s %-8s %-40s %-14s %-14s %9s %9s %9s  %-18s %-18s\n' "$count" "$(((count + 1) / 2))" \
      "${devices[$count]}" "${program_figures[$count]} / ${lsblk_figures[$count]}" "$name" \
      "$(ms "$(median "$count first")")" "$(ms "$(median "$count rescan")")" \
      "$(ms "$(median "$count $way")")" \
      "$(printf '%.2f (%s)' "$(median "$count first/$way")" "$(spread "$count first/$way")")" \
      "$(printf '%.2f (%s)' "$(median "$count rescan/$way")" "$(spread "$count rescan/$way")")"
  done
done
echo "mounted: of the loop disks, those the bench mounted (ext4, read-only; the others hold FAT, not mounted);"
echo "figures told: of those, how many the program's last scan / lsblk's last scan told the used and free figures of"
echo "(statvfs); both sides ask the figures of the machine's own mounted file systems too, once a scan."
echo "tools: lsblk -J -O (with each mounted file system's figures), then \"blkid -p each\": blkid -p on each device it"
echo "lists, a process each; \"one blkid\": one blkid -c /dev/null over every device, two processes in all."

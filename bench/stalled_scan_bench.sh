#!/bin/bash
# How long the program's device scan takes to a whole list while disks do
# not answer: the first scan of a new device manager (rescan_bench, in
# process, as at the program's start), from its beginning until its lists
# are up to date, over 20 loop disks of the bench's own, each holding a
# small FAT file system, k of which stall (0, 1, 3 and 10): each of those
# is a loop device over the one file of a FUSE server (the tests'
# failing_disk_server) that holds every read until the bench lets it go, as
# a failing drive or a lost network disk holds its reader. The machine's
# own disks are scanned too. A volume has five seconds to answer, the
# program's own time. Beside the same scan built from another source tree
# (the program before a change), when one is given.
#
#   bench/stalled_scan_bench.sh [rounds] [other source tree]
#
# Each round scans once per k and side, the sides in turns; a row gives the
# medians over the rounds in seconds, with the lowest and highest, and the
# processes each side's scan made (counted apart, in a run under strace:
# every process made by a fork or clone that is not a thread). The stalled
# disks are made anew for every scan, so that none is read from a cache.
# Needs root (loop devices, FUSE). Builds release copies in build/bench-stall
# (of this tree) and <other>/build/bench-stall.
set -euo pipefail
export LC_ALL=C

rounds=${1:-3}
other=${2:-}
root=$(cd "$(dirname "$0")/.." && pwd)
[ "$(id -u)" -eq 0 ] && [ -e /dev/loop-control ] && [ -e /dev/fuse ] ||
  { echo "needs root, loop devices and /dev/fuse" >&2; exit 1; }
for tool in losetup mkfs.vfat strace; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done

build() {  # source tree, targets...
  local tree=$1
  shift
  cmake -S "$tree" -B "$tree/build/bench-stall" -DCMAKE_BUILD_TYPE=Release -DQIV_TESTS=ON -DQIV_BENCH=ON >/dev/null
  cmake --build "$tree/build/bench-stall" --target "$@" -j"$(nproc)" >/dev/null
}
build "$root" rescan_bench failing_disk_server
server=$root/build/bench-stall/tests/failing_disk_server
sides=(this)
declare -A bench=([this]=$root/build/bench-stall/bench/rescan_bench)
if [ -n "$other" ]; then
  build "$other" rescan_bench
  sides+=(other)
  bench[other]=$other/build/bench-stall/bench/rescan_bench
fi

work=$(mktemp -d /tmp/stalled-scan-bench.XXXXXX)
plain=()
stalled=()
servers=()
cleanup_stalled() {
  local loop pid
  # The reads the servers hold end first: a server ends only between two
  # requests. A detached loop device goes once its last reader has let it go.
  rm -f "$work"/stall*
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${servers[@]}"; do wait "$pid" 2>/dev/null || true; done
  for loop in "${stalled[@]}"; do losetup -d "$loop" 2>/dev/null || true; done
  umount -l "$work"/served* 2>/dev/null || true
  rm -rf "$work"/served* "$work"/stall* "$work"/backing*
  stalled=()
  servers=()
}
cleanup() {
  cleanup_stalled
  for loop in "${plain[@]}"; do losetup -d "$loop" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
truncate -s 16M "$work/fat"
mkfs.vfat -n BENCH "$work/fat" >/dev/null
while [ "${#plain[@]}" -lt 20 ]; do
  copy=$work/disk${#plain[@]}
  cp --sparse=always "$work/fat" "$copy"
  plain+=("$(losetup --find --show "$copy")")
done

# k disks that stall from now on, in stalled.
make_stalled() {  # k
  local i served
  for ((i = 0; i < $1; ++i)); do
    served=$work/served$i
    mkdir "$served"
    cp --sparse=always "$work/fat" "$work/backing$i"
    "$server" "$work/backing$i" "$served" --stall-while "$work/stall$i" &
    servers+=($!)
    while [ ! -s "$served/disk" ]; do sleep 0.05; done
    stalled+=("$(losetup --direct-io=on --find --show "$served/disk")")
    # Once attached: the attaching itself goes through the server.
    touch "$work/stall$i"
  done
}

declare -A samples children
add() { samples[$1]="${samples[$1]:-} $2"; }
median_of() {
  sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
median() { tr ' ' '\n' <<<"${samples[$1]}" | grep -v '^$' | median_of; }
spread() {
  tr ' ' '\n' <<<"${samples[$1]}" | grep -v '^$' | sort -g | awk 'NR == 1 { low = $1 } { high = $1 }
    END { printf "%.2f-%.2f", low, high }'
}
field() { awk -v name="$1" '{ for (i = 1; i <= NF; ++i) { split($i, kv, "="); if (kv[1] == name) print kv[2] } }'; }

# One first scan of side over the disks of a k, in seconds.
scan() {  # side k
  local disks out named
  disks=("${plain[@]:0:$((20 - $2))}" "${stalled[@]}")
  out=$("${bench[$1]}" --rescans 0 1 "${disks[@]}")
  named=$(field named <<<"$out")
  [ "$named" = 20 ] || echo "$1, $2 stalled: listed $named of the 20 disks" >&2
  field first_us <<<"$out" | awk '{ printf "%.2f", $1 / 1e6 }'
}
# The processes one first scan of side made, counted under strace; the
# stalled disks answer once the scan is over, so that its children end.
count_children() {  # side k
  local disks log out
  disks=("${plain[@]:0:$((20 - $2))}" "${stalled[@]}")
  log=$work/strace
  out=$work/out
  : >"$out"
  strace -f -qq -e trace=clone,clone3,fork,vfork -o "$log" "${bench[$1]}" --rescans 0 1 "${disks[@]}" >"$out" &
  local tracer=$!
  while [ ! -s "$out" ] && kill -0 "$tracer" 2>/dev/null; do sleep 0.1; done
  rm -f "$work"/stall*
  wait "$tracer" || true
  grep -E '(clone3?|v?fork)\(' "$log" | grep -v 'resumed>' | grep -vc CLONE_THREAD || true
}

for ((round = 0; round < rounds; ++round)); do
  for k in 0 1 3 10; do
    for ((turn = 0; turn < ${#sides[@]}; ++turn)); do
      side=${sides[$(((round + turn) % ${#sides[@]}))]}
      echo "round $((round + 1)), $k stalled, $side" >&2
      make_stalled "$k"
      add "$k $side" "$(scan "$side" "$k")"
      cleanup_stalled
      if ((round == 0)); then
        make_stalled "$k"
        children[$k $side]=$(count_children "$side" "$k")
        cleanup_stalled
      fi
    done
  done
done

printf '%-10s' "stalled"
for side in "${sides[@]}"; do printf ' %18s %9s' "$side: s (low-high)" "processes"; done
printf '\n'
for k in 0 1 3 10; do
  printf '%-10s' "$k of 20"
  for side in "${sides[@]}"; do
    printf ' %6s (%9s) %9s' "$(median "$k $side")" "$(spread "$k $side")" "${children[$k $side]}"
  done
  printf '\n'
done

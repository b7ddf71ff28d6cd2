#!/bin/bash
# How long the program's device scan takes to a whole list while disks do
# not answer: the first scan of a new device manager (rescan_bench, in
# process, as at the program's start), from its beginning until its lists
# are up to date, over n loop disks of the bench's own (DISKS, "20 100"
# unless set), each holding a small FAT file system, k of which stall
# (STALLED, "0 10" unless set): each of those is a loop device over the one
# file of a FUSE server (the tests' failing_disk_server) that holds every
# read until the bench lets it go, as a failing drive or a lost network disk
# holds its reader. The machine's own disks are scanned too. A volume has
# five seconds to answer, the program's own time. Beside the same scan built
# from other source trees (the program before a change), when given.
#
#   bench/stalled_scan_bench.sh [rounds] [other source tree...]
#
# Each round scans once per n, k and side, the sides in turns; a row gives
# the medians over the rounds in seconds, with the lowest and highest, and
# the processes each side's scan made (counted apart, in a run under strace:
# every process made by a fork or clone that is not a thread). The stalled
# disks are made anew for every scan, so that none is read from a cache.
#
# Then, over the n disks that answer, what asking them costs (ask_bench,
# built from this tree's source against each side's libraries): the time
# LinuxVolumeProbe::ask keeps the calling thread, the window's thread in the
# program, as the median and the longest of 20 looks, in a process of 100
# MiB resident as the program is (start ms); and the largest peak resident
# size of the process that asked them (asker MiB), in a process of a few
# MiB: a copy of the bench counts the pages it shares with it there.
#
# Needs root (loop devices, FUSE). Builds release copies in build/bench-stall
# (of this tree) and <other>/build/bench-stall.
set -euo pipefail
export LC_ALL=C

rounds=${1:-3}
shift || true
others=("$@")
read -r -a disk_counts <<<"${DISKS:-20 100}"
read -r -a stalled_counts <<<"${STALLED:-0 10}"
root=$(cd "$(dirname "$0")/.." && pwd)
[ "$(id -u)" -eq 0 ] && [ -e /dev/loop-control ] && [ -e /dev/fuse ] ||
  { echo "needs root, loop devices and /dev/fuse" >&2; exit 1; }
for tool in losetup mkfs.vfat strace python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done

build() {  # source tree, targets...
  local tree=$1
  shift
  cmake -S "$tree" -B "$tree/build/bench-stall" -DCMAKE_BUILD_TYPE=Release -DQIV_TESTS=ON -DQIV_BENCH=ON >/dev/null
  cmake --build "$tree/build/bench-stall" --target "$@" -j"$(nproc)" >/dev/null
}
# ask_bench from this tree's source, compiled and linked as the tree builds
# rescan_bench, whose libraries hold all it calls.
build_ask_bench() {  # source tree
  local out=$1/build/bench-stall/bench
  python3 - "$1/build/bench-stall" "$root/bench/ask_bench.cpp" <<'PY'
import json, os, shlex, subprocess, sys
build, source = sys.argv[1], sys.argv[2]
for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
    if entry["file"].endswith("/bench/rescan_bench.cpp"):
        words = shlex.split(entry["command"])
        words[words.index("-o") + 1] = "ask_bench.o"
        words[words.index("-c") + 1] = source
        subprocess.run(words, cwd=entry["directory"], check=True)
        link = open(os.path.join(entry["directory"], "CMakeFiles/rescan_bench.dir/link.txt")).read().split()
        link = ["ask_bench.o" if w == "CMakeFiles/rescan_bench.dir/rescan_bench.cpp.o" else w for w in link]
        link[link.index("-o") + 1] = "ask_bench"
        subprocess.run(link, cwd=entry["directory"], check=True)
        break
else:
    sys.exit("no rescan_bench in " + build)
PY
  echo "$out/ask_bench"
}
build "$root" rescan_bench failing_disk_server
server=$root/build/bench-stall/tests/failing_disk_server
sides=(this)
declare -A bench=([this]=$root/build/bench-stall/bench/rescan_bench) asker=()
declare -A tree=([this]=$root)
for ((i = 0; i < ${#others[@]}; ++i)); do
  side=$(basename "${others[$i]}")
  build "${others[$i]}" rescan_bench
  sides+=("$side")
  bench[$side]=${others[$i]}/build/bench-stall/bench/rescan_bench
  tree[$side]=${others[$i]}
done
for side in "${sides[@]}"; do asker[$side]=$(build_ask_bench "${tree[$side]}"); done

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
  # Gone before the next scan, which scans the machine's every disk: one
  # still bound would be asked there, and stall it.
  for loop in "${stalled[@]}"; do
    for ((tries = 0; tries < 300; ++tries)); do
      [ -e "/sys/block/${loop##*/}/loop/backing_file" ] || break
      sleep 0.1
    done
  done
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
most=$(printf '%s\n' "${disk_counts[@]}" | sort -g | tail -n 1)
while [ "${#plain[@]}" -lt "$most" ]; do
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

# One first scan of side over n disks, k of them stalled, in seconds.
scan() {  # side n k
  local disks out named
  disks=("${plain[@]:0:$(($2 - $3))}" "${stalled[@]}")
  out=$("${bench[$1]}" --rescans 0 1 "${disks[@]}")
  named=$(field named <<<"$out")
  [ "$named" = "$2" ] || echo "$1, $3 of $2 stalled: listed $named of the $2 disks" >&2
  field first_us <<<"$out" | awk '{ printf "%.2f", $1 / 1e6 }'
}
# The processes one first scan of side made, counted under strace; the
# stalled disks answer once the scan is over, so that its children end.
count_children() {  # side n k
  local disks log out
  disks=("${plain[@]:0:$(($2 - $3))}" "${stalled[@]}")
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
  for n in "${disk_counts[@]}"; do
    for k in "${stalled_counts[@]}"; do
      for ((turn = 0; turn < ${#sides[@]}; ++turn)); do
        side=${sides[$(((round + turn) % ${#sides[@]}))]}
        echo "round $((round + 1)), $k of $n stalled, $side" >&2
        make_stalled "$k"
        add "$n $k $side" "$(scan "$side" "$n" "$k")"
        cleanup_stalled
        if ((round == 0)); then
          make_stalled "$k"
          children[$n $k $side]=$(count_children "$side" "$n" "$k")
          cleanup_stalled
        fi
      done
    done
  done
done

# A table's title and its head: the first column's name, then the sides.
table() {  # title first-column
  echo "$1"
  printf '%-14s' "$2"
  for side in "${sides[@]}"; do printf ' %28s' "$side"; done
  printf '\n'
}

table "Time to a whole list, s: median (lowest-highest), and processes made" stalled
for n in "${disk_counts[@]}"; do
  for k in "${stalled_counts[@]}"; do
    printf '%-14s' "$k of $n"
    for side in "${sides[@]}"; do
      printf ' %6s (%11s) %3s proc' "$(median "$n $k $side")" "$(spread "$n $k $side")" "${children[$n $k $side]}"
    done
    printf '\n'
  done
done

echo
table "Asking the disks that answer: start on the asking thread (median / longest of 20), asker's peak" disks
for n in "${disk_counts[@]}"; do
  printf '%-14s' "$n"
  for side in "${sides[@]}"; do
    out=$("${asker[$side]}" --looks 20 --resident 100 "${plain[@]:0:$n}")
    peak=$("${asker[$side]}" --looks 5 "${plain[@]:0:$n}")
    printf ' %5.2f / %5.2f ms %6.1f MiB' "$(field start_us <<<"$out" | awk '{ print $1 / 1e3 }')" \
      "$(field start_max_us <<<"$out" | awk '{ print $1 / 1e3 }')" \
      "$(field asker_peak_kib <<<"$peak" | awk '{ print $1 / 1024 }')"
  done
  printf '\n'
done

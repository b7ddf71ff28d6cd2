#!/bin/bash
# How long the program's device scan takes to a whole list while disks do
# not answer: the first scan of a new device manager (rescan_bench, in
# process, as at the program's start), from its beginning until its lists
# are up to date, over n loop disks of the bench's own (DISKS, "20 100"
# unless set), k of which stall (STALLED, "0 10" unless set): each of those
# is a loop device over the one file of a FUSE server (the tests'
# failing_disk_server) that holds every read until the bench lets it go, as
# a failing drive or a lost network disk holds its reader, and holds a small
# FAT file system, not mounted. Of the n - k disks that answer, every other
# one from the first (half of them, the odd one over included) holds a
# small ext4 file system mounted read-only in a folder of the bench's work
# folder, the others a small FAT file system, not mounted: the scan asks the
# used and free figures (statvfs) of every file system mounted from a
# device, in the same look and within the same time as the volumes. Exactly
# those n disks of the bench's are attached while it scans; the machine's
# own disks are scanned too (and the figures of its mounted file systems
# asked). A volume or file system has five seconds to answer, the program's
# own time. Beside the same scan built from other source trees (the program
# before a change), when given; a tree whose scan asks no figures does
# less, which its rows show (no figures told).
#
#   bench/stalled_scan_bench.sh [rounds] [other source tree...]
#
# Each round scans once per n, k and side, the sides in turns; a row gives
# the disks mounted, then for each side the medians over the rounds in
# seconds, with the lowest and highest, the processes its scan made
# (counted apart, in a run under strace: every process made by a fork or
# clone that is not a thread) and of the mounted disks those whose figures
# its scan told. The stalled disks are made anew for every scan, so that
# none is read from a cache.
#
# Then, over n disks that answer (half of them mounted, as above), what
# asking them and the figures of the file systems mounted from them costs
# (ask_bench, built from this tree's source against each side's libraries,
# where that side's probe asks figures): the time LinuxVolumeProbe::ask
# keeps the calling thread, the window's thread in the program, as the
# median and the longest of 20 looks, in a process of 100 MiB resident as
# the program is (start ms); the largest peak resident size of the process
# that asked them (asker MiB), in a process of a few MiB: a copy of the
# bench counts the pages it shares with it there; and the file systems
# whose figures it asked and, of them, told.
#
# The bench runs in a mount namespace of its own (unshare), where its
# mounts, the FUSE servers' among them, are made, so that none shows outside
# it and all go with it; its cleanup unmounts them and detaches its loop
# devices however it ends. Needs root (loop devices, FUSE, mounts). Builds
# release copies in build/bench-stall (of this tree) and
# <other>/build/bench-stall.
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
for tool in losetup mkfs.vfat mkfs.ext4 strace python3 unshare; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done
if [ "${BENCH_OWN_NAMESPACE:-}" != 1 ]; then
  BENCH_OWN_NAMESPACE=1 exec unshare --mount --propagation private "$0" "$rounds" "${others[@]}"
fi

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
# A side whose probe asks no figures has no ask_bench: it would not ask
# what this one asks.
for side in "${sides[@]}"; do
  if grep -q FiguresQuestion "${tree[$side]}/platform/VolumeProbe.h"; then
    asker[$side]=$(build_ask_bench "${tree[$side]}")
  fi
done

work=$(mktemp -d /tmp/stalled-scan-bench.XXXXXX)
plain=()
stalled=()
servers=()
# Waits until the loop devices given are detached: the next scan scans the
# machine's every disk, and would list one still bound (and stall on it,
# for a stalled one).
wait_detached() {  # loop device...
  local loop tries
  for loop in "$@"; do
    for ((tries = 0; tries < 300; ++tries)); do
      [ -e "/sys/block/${loop##*/}/loop/backing_file" ] || break
      sleep 0.1
    done
  done
}
cleanup_stalled() {
  local loop pid
  # The reads the servers hold end first: a server ends only between two
  # requests. A detached loop device goes once its last reader has let it go.
  rm -f "$work"/stall*
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${servers[@]}"; do wait "$pid" 2>/dev/null || true; done
  for loop in "${stalled[@]}"; do losetup -d "$loop" 2>/dev/null || true; done
  wait_detached "${stalled[@]}"
  umount -l "$work"/served* 2>/dev/null || true
  rm -rf "$work"/served* "$work"/stall* "$work"/backing*
  stalled=()
  servers=()
}
# The disk of plain at index: mounted when its index is even.
mounted_at() { (($1 % 2 == 0)); }
cleanup() {
  local index
  cleanup_stalled
  for index in "${!plain[@]}"; do
    if mounted_at "$index"; then umount "$work/mnt$index" 2>/dev/null || true; fi
    losetup -d "${plain[$index]}" 2>/dev/null || true
  done
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
truncate -s 16M "$work/fat" "$work/ext4"
mkfs.vfat -n BENCH "$work/fat" >/dev/null
mkfs.ext4 -q -F -L BENCH "$work/ext4"
most=$(printf '%s\n' "${disk_counts[@]}" | sort -g | tail -n 1)
for ((index = 0; index < most; ++index)); do
  if mounted_at "$index"; then
    cp --sparse=always "$work/ext4" "$work/disk$index"
    mkdir "$work/mnt$index"
  else
    cp --sparse=always "$work/fat" "$work/disk$index"
  fi
done

# Exactly count disks that answer attached, in plain, every other one from
# the first mounted.
answering() {  # count
  local index loop
  while [ "${#plain[@]}" -lt "$1" ]; do
    index=${#plain[@]}
    plain+=("$(losetup --find --show "$work/disk$index")")
    if mounted_at "$index"; then mount -t ext4 -o ro "${plain[$index]}" "$work/mnt$index"; fi
  done
  while [ "${#plain[@]}" -gt "$1" ]; do
    index=$((${#plain[@]} - 1))
    loop=${plain[$index]}
    if mounted_at "$index"; then umount "$work/mnt$index"; fi
    losetup -d "$loop"
    unset "plain[$index]"
    wait_detached "$loop"
  done
}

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

declare -A samples children figures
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

# One first scan of side over the disks attached, n of them, k stalled: its
# time in seconds in the file first, and the mounted disks whose figures it
# told in figures ("-" for a side whose scan tells none).
scan() {  # side n k
  local out named told
  out=$("${bench[$1]}" --rescans 0 1 "${plain[@]}" "${stalled[@]}")
  named=$(field named <<<"$out")
  [ "$named" = "$2" ] || echo "$1, $3 of $2 stalled: listed $named of the $2 disks" >&2
  told=$(field figures <<<"$out")
  figures[$2 $3 $1]=${told:--}
  field first_us <<<"$out" | awk '{ printf "%.2f", $1 / 1e6 }' >"$work/first"
}
# The processes one first scan of side made, counted under strace; the
# stalled disks answer once the scan is over, so that its children end.
count_children() {  # side n k
  local disks log out
  disks=("${plain[@]}" "${stalled[@]}")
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
        answering $((n - k))
        make_stalled "$k"
        scan "$side" "$n" "$k"
        add "$n $k $side" "$(cat "$work/first")"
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
  printf '%-17s' "$2"
  for side in "${sides[@]}"; do printf ' %37s' "$side"; done
  printf '\n'
}

echo "Time to a whole list, s: median (lowest-highest), processes made, and of the mounted disks those whose"
table "used and free figures the scan told (its last)" "$(printf '%-9s %-7s' stalled mounted)"
for n in "${disk_counts[@]}"; do
  for k in "${stalled_counts[@]}"; do
    printf '%-9s %-7s' "$k of $n" "$(((n - k + 1) / 2))"
    for side in "${sides[@]}"; do
      printf ' %6s (%11s) %3s proc %3s fig' "$(median "$n $k $side")" "$(spread "$n $k $side")" \
        "${children[$n $k $side]}" "${figures[$n $k $side]}"
    done
    printf '\n'
  done
done

echo
echo "Asking the disks that answer and the figures of the file systems mounted from them: start on the asking"
table "thread (median / longest of 20), asker's peak, file systems whose figures it asked / told" \
  "$(printf '%-9s %-7s' disks mounted)"
for n in "${disk_counts[@]}"; do
  answering "$n"
  printf '%-9s %-7s' "$n" "$(((n + 1) / 2))"
  for side in "${sides[@]}"; do
    if [ -z "${asker[$side]:-}" ]; then
      printf ' %37s' "its probe asks no figures"
      continue
    fi
    out=$("${asker[$side]}" --looks 20 --resident 100 "${plain[@]}")
    peak=$("${asker[$side]}" --looks 5 "${plain[@]}")
    printf ' %5.2f / %5.2f ms %6.1f MiB %3s / %3s' "$(field start_us <<<"$out" | awk '{ print $1 / 1e3 }')" \
      "$(field start_max_us <<<"$out" | awk '{ print $1 / 1e3 }')" \
      "$(field asker_peak_kib <<<"$peak" | awk '{ print $1 / 1024 }')" \
      "$(field figures <<<"$out")" "$(field figures_told <<<"$out")"
  done
  printf '\n'
done

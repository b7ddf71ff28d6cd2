#!/usr/bin/env bash
# Starts the installed program (build/release/install/bin/qiv, on its
# installed data and this machine's devices) and a bare toolkit program that
# maps one empty frame of the main window's size (minimal_frame_bench)
# alternately under Xvfb, in one X session, each going first in every other
# round (the one started second finds the caches warmed by the first), and
# prints a line for each start:
#   <qiv|minimal>:<round> <figure> <window title>
# map_watch starts each program and ends it once it has its figure: the
# milliseconds from the start to the server's MapNotify of the program's
# first top-level window (the program's main window: its splash comes
# later), or with --idle-memory its resident size in KiB once it is idle
# after that (map_watch.cpp says when). A start that gets no figure within
# 60 seconds prints no line. At the end it prints each side's median and
# range (min-max), and the median and range of the ratios of the two within
# a round (the machine's load drifts between rounds more than within one).
# startup_bench.sh and idle_memory_bench.sh run it.
#
# The run happens in a mount namespace of its own, with a private /run: the
# program's single-instance lock folder (/run/qiv) is the run's own, so no
# instance running on the machine takes the start over. The run gets a
# throw-away home. Needs root (the program raises itself through pkexec
# otherwise) and unshare.
#
#   bench/alternate_starts.sh [--idle-memory] <rounds>
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
prefix="$build/install"

if [[ ${1-} != --inside ]]; then
  mode=
  if [[ ${1-} == --idle-memory ]]; then
    mode=--idle-memory
    shift
  fi
  rounds=${1:?rounds}
  [ "$(id -u)" -eq 0 ] || { echo "run as root: the program raises itself otherwise" >&2; exit 1; }
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQIV_TESTS=OFF -DQIV_BENCH=ON \
    -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
  cmake --build "$build" -j3 --target qiv qiv_oem minimal_frame_bench map_watch >/dev/null
  cmake --install "$build" >/dev/null
  exec unshare --mount --propagation private "$0" --inside "$rounds" "$mode"
fi
rounds=$2 mode=${3-}

mount -t tmpfs -o mode=0755 qiv-bench /run
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" GDK_BACKEND=x11 NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory LANG=C.UTF-8

xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  rounds=$1 watch=$2 program=$3 minimal=$4 mode=$5
  for ((i = 0; i < rounds; ++i)); do
    if ((i % 2 == 0)); then
      "$watch" $mode "qiv:$i" 60 "$program"
      "$watch" $mode "minimal:$i" 60 "$minimal"
    else
      "$watch" $mode "minimal:$i" 60 "$minimal"
      "$watch" $mode "qiv:$i" 60 "$program"
    fi
  done' _ "$rounds" "$build/bench/map_watch" "$prefix/bin/qiv" "$build/bench/minimal_frame_bench" \
  "$mode" | tee "$home/figures"

# The median, the least and the most of a column of numbers, and their count.
spread() {
  sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2, a[1], a[NR], NR}'
}
# The figures of one side, divided by scale.
figures() {
  awk -v side="$1" -v scale="$2" 'split($1, l, ":") == 2 && l[1] == side {printf "%.1f\n", $2 / scale}' \
    "$home/figures"
}
# qiv's figure over the bare frame's in each round that has both.
ratios() {
  awk 'split($1, l, ":") == 2 { f[l[1], l[2]] = $2; r[l[2]] = 1 }
    END { for (i in r) if ((("qiv", i) in f) && (("minimal", i) in f)) printf "%.4f\n", f["qiv", i] / f["minimal", i] }' \
    "$home/figures"
}
if [ -n "$mode" ]; then
  what="resident size once idle after the start" unit=MiB scale=1024
else
  what="exec to MapNotify of the main window" unit=ms scale=1
fi
read -r app app_least app_most app_runs < <(figures qiv "$scale" | spread)
read -r minimal minimal_least minimal_most minimal_runs < <(figures minimal "$scale" | spread)
read -r ratio ratio_least ratio_most both < <(ratios | spread)
echo "$what, median (min-max):" \
  "qiv $app $unit ($app_least-$app_most, $app_runs runs), bare frame $minimal $unit" \
  "($minimal_least-$minimal_most, $minimal_runs runs)"
printf 'qiv / bare frame within a round: median %.2f (%.2f-%.2f) over %d rounds\n' \
  "$ratio" "$ratio_least" "$ratio_most" "$both"

#!/usr/bin/env bash
# Time from starting a program to the X server mapping its main window, under
# Xvfb: the installed program itself (build/release/install/bin/qiv, on its
# installed data and this machine's devices) beside a bare toolkit program
# that maps one empty frame (minimal_frame_bench), alternately in one X
# session, each going first in every other round (the one started second
# finds the caches warmed by the first). It prints each side's median and
# range (min-max) and the ratio of the medians. map_watch starts each program and stops the clock at the server's
# MapNotify of the program's first top-level window (the program's main
# window: its splash comes later), then ends it.
#
# The run happens in a mount namespace of its own, with a private /run: the
# program's single-instance lock folder (/run/qiv) is the run's own, so no
# instance running on the machine takes the start over. Each start gets a
# throw-away home. Needs root (the program raises itself through pkexec
# otherwise) and unshare.
#
#   bench/startup_bench.sh [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
prefix="$build/install"

if [[ ${1-} != --inside ]]; then
  runs=${1:-15}
  [ "$(id -u)" -eq 0 ] || { echo "run as root: the program raises itself otherwise" >&2; exit 1; }
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQIV_TESTS=OFF -DQIV_BENCH=ON \
    -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
  cmake --build "$build" -j3 --target qiv qiv_oem minimal_frame_bench map_watch >/dev/null
  cmake --install "$build" >/dev/null
  exec unshare --mount --propagation private "$0" --inside "$runs"
fi
runs=$2

mount -t tmpfs -o mode=0755 qiv-bench /run
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" GDK_BACKEND=x11 NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory LANG=C.UTF-8

xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  runs=$1 watch=$2 program=$3 minimal=$4
  for ((i = 0; i < runs; ++i)); do
    if ((i % 2 == 0)); then
      "$watch" qiv 60 "$program"
      "$watch" minimal 60 "$minimal"
    else
      "$watch" minimal 60 "$minimal"
      "$watch" qiv 60 "$program"
    fi
  done' _ "$runs" "$build/bench/map_watch" "$prefix/bin/qiv" "$build/bench/minimal_frame_bench" |
  tee "$home/times"

# The median, the least and the most of the times of one side.
spread() {
  awk -v side="$1" '$1 == side {print $2}' "$home/times" | sort -n |
    awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2, a[1], a[NR]}'
}
read -r app app_least app_most < <(spread qiv)
read -r minimal minimal_least minimal_most < <(spread minimal)
echo "exec to MapNotify of the main window, $runs runs each, median (min-max):" \
  "qiv ${app} ms (${app_least}-${app_most}), bare frame ${minimal} ms" \
  "(${minimal_least}-${minimal_most}), ratio of the medians" \
  "$(awk -v a="$app" -v m="$minimal" 'BEGIN {printf "%.2f", a / m}')"

#!/usr/bin/env bash
# Time from process start to the main frame shown, under Xvfb: the installed
# program's start-up (controller on the bundled data, this machine's devices,
# main window) beside a minimal toolkit program opening one empty frame, run
# alternately in the same session. Prints each run and the medians.
#
#   bench/startup_bench.sh [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-15}
build="$root/build/release"
prefix="$build/install"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQIV_TESTS=OFF -DQIV_BENCH=ON \
  -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build "$build" -j3 --target startup_bench minimal_frame_bench qiv qiv_oem >/dev/null
cmake --install "$build" >/dev/null

# Both programs find their data as the installed one does, and run with a
# throw-away home; the splash is shown by a later timer tick, after the frame.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" GDK_BACKEND=x11 NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory LANG=C.UTF-8
cp "$build/bench/startup_bench" "$prefix/bin/qiv_startup_bench"

xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  runs=$1; prefix=$2; minimal=$3
  for ((i = 0; i < runs; ++i)); do
    QIV_BENCH_T0=$(date +%s%N) "$prefix/bin/qiv_startup_bench"
    QIV_BENCH_T0=$(date +%s%N) "$minimal"
  done' _ "$runs" "$prefix" "$build/bench/minimal_frame_bench" | tee "$home/times"
rm -f "$prefix/bin/qiv_startup_bench"

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
app=$(awk '$1 == "qiv" {print $2}' "$home/times" | median)
minimal=$(awk '$1 == "minimal" {print $2}' "$home/times" | median)
echo "median qiv ${app} ms, minimal frame ${minimal} ms, ratio $(awk -v a="$app" -v m="$minimal" 'BEGIN {printf "%.2f", a / m}')"

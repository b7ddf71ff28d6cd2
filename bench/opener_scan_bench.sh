#!/bin/bash
# The look for a device's other holders that every write makes before it
# starts, against fuser on the same device, with 300, 3000 and 10000
# processes running (sleeping children the benchmark starts and ends
# itself; opener_scan_bench.cpp says how it measures).
#
#   bench/opener_scan_bench.sh [rounds] [process counts...]
#
# Needs fuser (Debian package psmisc: apt-get install psmisc). As root the
# device is a loop device over a 1 MiB file, so the kernel's own holders are
# looked for as they would be for a disk; otherwise the file itself stands in
# for it. The children need about 10000 free process slots (ulimit -u) and
# some 2 GiB of memory. Builds a release copy in build/bench; BENCH_BIN
# overrides the program.
set -euo pipefail
export LC_ALL=C

rounds=${1:-9}
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(300 3000 10000)
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/bench

command -v fuser >/dev/null || { echo "needs fuser (Debian package psmisc)" >&2; exit 1; }
if [ -n "${BENCH_BIN:-}" ]; then
  bench=$BENCH_BIN
else
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQIV_TESTS=OFF -DQIV_BENCH=ON >/dev/null
  cmake --build "$build" --target opener_scan_bench -j"$(nproc)" >/dev/null
  bench=$build/bench/opener_scan_bench
fi

work=$(mktemp -d)
loop=
cleanup() {
  [ -z "$loop" ] || losetup -d "$loop"
  rm -rf "$work"
}
trap cleanup EXIT
head -c $((1 << 20)) /dev/zero >"$work/device"
device=$work/device
if [ "$(id -u)" = 0 ] && [ -e /dev/loop-control ]; then
  loop=$(losetup -f --show "$work/device")
  device=$loop
fi

echo "Device: $device; $rounds rounds per count, times in ms (medians); ratio = look / fuser" >&2
printf '%10s %10s %10s %8s\n' processes look fuser ratio
"$bench" "$device" "$rounds" "${counts[@]}" | awk '{
  for (i = 1; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] = kv[2] }
  printf "%10s %10s %10s %8s\n", v["processes"], v["scan_ms"], v["fuser_ms"], v["ratio"]
}'

#!/bin/bash
# The look for a device's other holders that every write makes before it
# starts, against fuser -m on the same device (who uses the device or a
# file system on it, as the look asks), with 300, 3000 and 10000 processes
# running (sleeping children the benchmark starts and ends itself), and
# both on a plain file beside it as a control, where fuser asks who has the
# file open (opener_scan_bench.cpp says how it measures).
#
#   bench/opener_scan_bench.sh [rounds] [process counts...]
#
# Needs fuser (Debian package psmisc: apt-get install psmisc). As root the
# device is a loop device over a 1 MiB file, so the kernel's own holders are
# looked for as they would be for a disk: the look at a device also asks
# every bound loop device of the machine what backs it, so its time grows
# with their number (the column "loops": those bound when the line was
# printed, the bench's own included); the control is a plain file, for which
# the look asks no loop device. Not as root, the device is a plain file
# too. The children need about 10000 free process slots (ulimit -u) and
# some 2 GiB of memory. Builds a release copy in build/bench; BENCH_BIN
# overrides the program.
set -euo pipefail
export LC_ALL=C

rounds=${1:-9}
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(300 3000 10000)
source "$(dirname "$0")/bench-program.sh"

command -v fuser >/dev/null || { echo "needs fuser (Debian package psmisc)" >&2; exit 1; }
bench=$(bench_program opener_scan_bench)

work=$(mktemp -d)
loop=
cleanup() {
  [ -z "$loop" ] || losetup -d "$loop"
  rm -rf "$work"
}
trap cleanup EXIT
head -c $((1 << 20)) /dev/zero >"$work/device"
head -c $((1 << 20)) /dev/zero >"$work/file"
device=$work/device
what="a plain 1 MiB file (not root: no loop device)"
if [ "$(id -u)" = 0 ] && [ -e /dev/loop-control ]; then
  loop=$(losetup -f --show "$work/device")
  device=$loop
  what="a loop device over a 1 MiB file"
fi

echo "device: $device, $what; file: $work/file, a plain 1 MiB file (the control)." >&2
echo "$rounds rounds per count; times in ms, median (least-most); ratio: look median / fuser median;" >&2
if [ -b "$device" ]; then
  echo "fuser: fuser -m on the device, plain fuser on the file" >&2
else
  echo "fuser: plain fuser on both (no block device)" >&2
fi
printf '%-7s %9s %5s %24s %24s %6s\n' target processes loops look fuser ratio
"$bench" "$device" "$work/file" "$rounds" "${counts[@]}" | awk '{
  for (i = 1; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] = kv[2] }
  printf "%-7s %9s %5s %24s %24s %6s\n", v["target"], v["processes"], v["loops"],
    sprintf("%s (%s-%s)", v["scan_ms"], v["scan_min"], v["scan_max"]),
    sprintf("%s (%s-%s)", v["fuser_ms"], v["fuser_min"], v["fuser_max"]), v["ratio"]
}'

#!/bin/bash
# A backup and a restore made for a user who raised the program beside the
# same made by root itself: the processor time the engine uses per GiB moved
# and its throughput. The device is a loop device over a file on tmpfs and
# the images lie on tmpfs, so that nothing waits for storage and the engine's
# own cost per chunk shows, at well over 1 GB/s. Needs root and loop devices.
#
#   bench/raised_repair_bench.sh [user id to raise as] [rounds] [MiB]
#
# Defaults: 65534, 5 rounds, 1024 MiB. A raised run has PKEXEC_UID set, as
# pkexec leaves it, and makes and reads its images with that user's rights,
# in a folder of that user's; root's run uses a folder of root's. Every run
# backs the device up into a new name (the image before it removed, outside
# the clock) and then restores that image onto the device.
#
# Processor time is what repair_bench's process used, user and system, over
# its tick loop and the end of its transfers (cpu_us): the engine's own, not
# that of the kernel's threads that serve the loop device. Throughput is the
# bytes over the wall time of that same span (wall_us), in GB/s (10^9
# bytes). Each round runs every contender once per test, in an order that
# rotates from round to round; figures are medians of the rounds with the
# lowest and highest, and raised/root is the median of the ratios within
# each round. BENCH_BIN names the bench program (otherwise a release build in
# build/bench); BENCH_BASELINE names a second one (say, built from an earlier
# commit) that joins every round as "before", for a before/after table. Each
# round's figures are printed as it ends, the medians at the end.
set -euo pipefail
export LC_ALL=C

user=${1:-65534}
rounds=${2:-5}
mib=${3:-1024}
source "$(dirname "$0")/bench-program.sh"

if [ "$(id -u)" -ne 0 ] || [ ! -e /dev/loop-control ]; then
  echo "needs root and loop devices" >&2
  exit 1
fi
repair_engines

work=$(mktemp -d /dev/shm/raised-repair-bench.XXXXXX)
loop=
cleanup() {
  if [ -n "$loop" ]; then losetup -d "$loop" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
mkdir "$work/root" "$work/raised"
chown "$user" "$work/raised"
fs=$(df -T "$work" | awk 'NR==2 {print $2}')
[ "$fs" = tmpfs ] || { echo "/dev/shm is $fs, not tmpfs" >&2; exit 1; }
file=$work/device
bytes=$((mib << 20))
echo "Writing $mib MiB of random data to $file" >&2
head -c "$bytes" /dev/urandom >"$file"
loop=$(losetup --find --show "$file")

# One engine run: "GB/s processor-seconds-per-GiB".
run() {  # engine identity operation image
  local which=$1 identity=$2 operation=$3 image=$4 out
  if [ "$identity" = raised ]; then
    out=$(PKEXEC_UID=$user "${program[$which]}" "$operation" "$loop" "$image")
  else
    out=$(env -u PKEXEC_UID -u SUDO_UID -u SUDO_GID "${program[$which]}" "$operation" "$loop" "$image")
  fi || { echo "repair_bench ($which, $identity) $operation failed: $out" >&2; exit 1; }
  awk '{
    for (i = 1; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] = kv[2] }
    if (v["cpu_us"] == "") { print "no cpu_us in: " $0 > "/dev/stderr"; exit 1 }
    printf "%.4f %.4f\n", v["bytes"] / (v["wall_us"] * 1e3), v["cpu_us"] / 1e6 / (v["bytes"] / 2^30)
  }' <<<"$out"
}

declare -A samples
add() { samples[$1]="${samples[$1]:-} $2"; }
median() {
  tr ' ' '\n' <<<"${samples[$1]}" | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END {
    print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
spread() {  # samples [decimals]
  tr ' ' '\n' <<<"${samples[$1]}" | grep -v '^$' | sort -g | awk -v d="${2:-2}" 'NR == 1 { low = $1 } { high = $1 }
    END { printf "%." d "f-%." d "f", low, high }'
}

contenders=()
for e in "${engines[@]}"; do contenders+=("$e root" "$e raised"); done
for ((r = 0; r < rounds; ++r)); do
  echo "Round $((r + 1)) of $rounds" >&2
  declare -A cpu=()
  n=${#contenders[@]}
  for ((i = 0; i < n; ++i)); do
    read -r which identity <<<"${contenders[(i + r) % n]}"
    image=$work/$identity/image
    rm -f "$image"
    for test in backup restore; do
      read -r rate seconds < <(run "$which" "$identity" "$test" "$image")
      add "$test $which $identity rate" "$rate"
      add "$test $which $identity cpu" "$seconds"
      cpu[$test $which $identity]=$seconds
      printf 'round %d %-7s %-6s %-6s %6.2f GB/s %6.3f s/GiB\n' $((r + 1)) "$test" "$which" "$identity" \
        "$rate" "$seconds"
    done
  done
  for test in backup restore; do
    for e in "${engines[@]}"; do
      add "$test $e ratio" "$(awk -v a="${cpu[$test $e raised]}" -v b="${cpu[$test $e root]}" \
        'BEGIN { printf "%.4f", a / b }')"
    done
  done
done

echo "Device: $loop over $mib MiB on tmpfs, images on tmpfs; raised as user $user; $rounds rounds."
echo "Medians of the rounds (lowest-highest). Processor time: the engine's process, user and system."
printf '%-8s %-7s %-7s %-22s %-24s\n' test engine rights "GB/s" "processor s per GiB"
for test in backup restore; do
  for e in "${engines[@]}"; do
    for identity in root raised; do
      printf '%-8s %-7s %-7s %-22s %-24s\n' "$test" "$e" "$identity" \
        "$(printf '%.2f (%s)' "$(median "$test $e $identity rate")" "$(spread "$test $e $identity rate")")" \
        "$(printf '%.3f (%s)' "$(median "$test $e $identity cpu")" "$(spread "$test $e $identity cpu" 3)")"
    done
    printf '%-8s %-7s processor time raised/root: %.2f (%s)\n' "$test" "$e" "$(median "$test $e ratio")" \
      "$(spread "$test $e ratio")"
  done
done

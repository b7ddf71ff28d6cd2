#!/bin/bash
# Backup, restore and wipe against dd on the same 1 GiB device file.
#
#   bench/repair_bench.sh [folder on the file system to test] [rounds]
#
# Peers, each with 512 KiB transfers that bypass the page cache on the
# device side as the engine's do:
#   backup      dd if=device of=image iflag=direct conv=fsync (the engine
#               writes its image out before it counts as done; plain dd, which
#               leaves the image in the cache, is shown beside it)
#   restore     dd if=image of=device oflag=direct (and oflag=direct,dsync,
#               which waits for every chunk as the engine's fsync does)
#   zero wipe   dd if=/dev/zero of=device oflag=direct (and oflag=direct,dsync)
# The random wipes have no peer; their rates stand beside the zero wipe's.
# The twice-random wipe's rates count the device's bytes once, so that they
# compare with the one-pass wipes as a time to wipe the device.
#
# Each round runs every contender once per test, alternating who goes first;
# the table shows the median of the rounds in MB/s (10^6 bytes); the random
# wipes' ratios are the medians of the ratios within each round, with their
# lowest and highest, since the storage drifts between rounds. The engine's
# wall figure spans its whole tick loop (image file access included) and is
# the one compared; its transfer figure is the device time alone. Ratios are
# engine / peer. Builds a release copy in build/bench; BENCH_BIN overrides
# the program.
set -euo pipefail
export LC_ALL=C

folder=${1:-/tmp}
rounds=${2:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/bench

if [ -n "${BENCH_BIN:-}" ]; then
  bench=$BENCH_BIN
else
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQIV_TESTS=OFF -DQIV_BENCH=ON >/dev/null
  cmake --build "$build" --target repair_bench -j"$(nproc)" >/dev/null
  bench=$build/bench/repair_bench
fi

work=$(mktemp -d "$folder/repair-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
device=$work/device
image=$work/image
peerImage=$work/peer-image
bytes=$((1 << 30))

echo "Writing 1 GiB of random data to $device ($(df -T "$folder" | awk 'NR==2 {print $2}'))" >&2
head -c "$bytes" /dev/urandom >"$device"
sync "$device"

now() { date +%s%N; }
# Bytes per second of a peer command, by the clock around it.
peer() {
  local begin end
  begin=$(now)
  "$@" 2>/dev/null
  end=$(now)
  echo $((bytes * 1000000000 / (end - begin)))
}
# "wall transfer" bytes per second of one engine run, its bytes divided by
# ENGINE_PASSES (1 unless set).
engine() {
  local out
  out=$("$bench" "$@") || { echo "repair_bench $* failed: $out" >&2; exit 1; }
  awk -v passes="${ENGINE_PASSES:-1}" '{
    for (i = 1; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] = kv[2] }
    b = v["bytes"] / passes
    printf "%.0f %.0f\n", b * 1e6 / v["wall_us"], b * 1e6 / v["transfer_us"]
  }' <<<"$out"
}

declare -A samples
add() { samples[$1]="${samples[$1]:-} $2"; }
median() {
  tr ' ' '\n' <<<"${samples[$1]}" | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END {
    print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

last_wall=0
run_engine() {  # test operation arguments...
  local test=$1 e
  shift
  e=($(engine "$@"))
  add "$test wall" "${e[0]}"
  add "$test transfer" "${e[1]}"
  last_wall=${e[0]}
}
# The random wipes against this round's zero wipe.
run_random() {  # test
  if [ "$1" = random ]; then
    run_engine random wipe-random "$device"
  else
    ENGINE_PASSES=2 run_engine twice wipe-twice "$device"
  fi
  add "$1 ratio" "$(awk -v a="$last_wall" -v b="$zero_wall" 'BEGIN { printf "%.4f", a / b }')"
}
run_peers() {  # test
  case $1 in
    backup)
      add "backup peer" "$(peer dd if="$device" of="$peerImage" bs=512K iflag=direct conv=fsync)"
      add "backup plain" "$(peer dd if="$device" of="$peerImage" bs=512K iflag=direct)"
      sync "$peerImage"
      ;;
    restore)
      add "restore peer" "$(peer dd if="$image" of="$device" bs=512K oflag=direct conv=notrunc)"
      add "restore plain" \
        "$(peer dd if="$image" of="$device" bs=512K oflag=direct,dsync conv=notrunc)"
      ;;
    zero)
      add "zero peer" \
        "$(peer dd if=/dev/zero of="$device" bs=512K count=2048 oflag=direct conv=notrunc)"
      add "zero plain" \
        "$(peer dd if=/dev/zero of="$device" bs=512K count=2048 oflag=direct,dsync conv=notrunc)"
      ;;
  esac
}

for ((r = 1; r <= rounds; ++r)); do
  echo "Round $r of $rounds" >&2
  for test in backup restore zero; do
    case $test in
      backup) args=(backup "$device" "$image") ;;
      restore) args=(restore "$device" "$image") ;;
      zero) args=(wipe-zero "$device") ;;
    esac
    if ((r % 2)); then
      run_engine "$test" "${args[@]}"
      run_peers "$test"
    else
      run_peers "$test"
      run_engine "$test" "${args[@]}"
    fi
  done
  zero_wall=$last_wall
  if ((r % 2)); then
    run_random random
    run_random twice
  else
    run_random twice
    run_random random
  fi
done

mb() { awk -v v="$1" 'BEGIN { printf "%.0f", v / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '%-10s %12s %12s %12s %7s %12s %7s\n' test engine engine-dev peer ratio peer2 ratio2
for test in backup restore zero; do
  wall=$(median "$test wall")
  transfer=$(median "$test transfer")
  peerRate=$(median "$test peer")
  plain=$(median "$test plain")
  printf '%-10s %12s %12s %12s %7s %12s %7s\n' "$test" "$(mb "$wall")" "$(mb "$transfer")" \
    "$(mb "$peerRate")" "$(ratio "$wall" "$peerRate")" "$(mb "$plain")" "$(ratio "$wall" "$plain")"
done
spread() {  # lowest and highest sample
  tr ' ' '\n' <<<"${samples[$1]}" | grep -v '^$' | sort -g | awk 'NR == 1 { low = $1 } { high = $1 }
    END { printf "%.2f-%.2f", low, high }'
}
for test in random twice; do
  printf '%-10s %12s %12s   (%s of the zero wipe within the rounds, %s)\n' "$test" \
    "$(mb "$(median "$test wall")")" "$(mb "$(median "$test transfer")")" \
    "$(awk -v v="$(median "$test ratio")" 'BEGIN { printf "%.2f", v }')" "$(spread "$test ratio")"
done
echo "peer2: backup = dd without conv=fsync; restore and zero = dd oflag=direct,dsync"
echo "twice: two passes of random bytes, rates over the device's size"

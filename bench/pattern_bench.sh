#!/bin/bash
# Pattern operations against dd and fio on the same 1 GiB file, and, when run
# as root, on a loop device over it. Every side keeps one transfer in flight,
# moves the same bytes per transfer (the engine's blocks per operation follow
# the device's block size) and bypasses the page cache, so the figures are
# directly comparable.
#
#   bench/pattern_bench.sh [folder on the file system to test] [rounds]
#
# Each round runs every contender once per test, with a pause after each
# run, in an order that rotates from round to round and from test to test,
# so that no contender always runs first or last; each takes every place
# equally often only over a multiple of 6 rounds, and the table's last lines
# say how often each ran in each place. The engine's own figure is bytes
# over its transfer time; its wall figure spans its whole tick loop. The table shows the median figures of the
# rounds; a ratio is the median over the rounds of engine / peer within the
# round, with its lowest and highest value, since the storage under a virtual
# machine drifts between rounds. An engine figure well above a direct peer's
# means the cache leaked in. The sequential write has a second peer, fio
# writing an unchanged buffer as the engine does. Needs fio and jq; builds a
# release copy in build/bench.
set -euo pipefail
export LC_ALL=C

folder=${1:-/tmp}
rounds=${2:-6}
# Bytes per transfer: the sequential tests move 512 KiB, the random read
# 4 KiB, on every side.
seq_bytes=524288
rand_bytes=4096
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/bench

for tool in fio jq dd; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install $tool)" >&2; exit 1; }
done

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQIV_TESTS=OFF -DQIV_BENCH=ON >/dev/null
cmake --build "$build" --target pattern_bench -j"$(nproc)" >/dev/null
bench=$build/bench/pattern_bench

work=$(mktemp -d "$folder/pattern-bench.XXXXXX")
loop=
cleanup() {
  if [ -n "$loop" ]; then losetup -d "$loop" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

file=$work/data
echo "Writing 1 GiB of random data to $file ($(df -T "$folder" | awk 'NR==2 {print $2}'))" >&2
# Real data: holes and unwritten extents read back without touching the disk.
head -c 1G /dev/urandom >"$file"
sync "$file"

# Bytes per second, one number on stdout.
engine() {  # pattern target bytes-per-operation -> "transfer wall"
  local out
  out=$("$bench" "$1" "$2" "$3") || { echo "pattern_bench failed: $out" >&2; exit 1; }
  awk '{
    for (i = 1; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] = kv[2] }
    printf "%.0f %.0f\n", v["bytes"] * 1e6 / v["transfer_us"], v["bytes"] * 1e6 / v["wall_us"]
  }' <<<"$out"
}
dd_read() {  # target
  dd if="$1" of=/dev/null bs="$seq_bytes" iflag=direct 2>&1 |
    awk '/copied/ { for (i = 1; i <= NF; ++i) if ($(i + 1) ~ /^s,?$/) { printf "%.0f\n", $1 / $i; exit } }'
}
fio_run() {  # target direction fio-arguments...
  local target=$1 direction=$2
  shift 2
  fio --name=peer --filename="$target" "$@" --output-format=json | jq ".jobs[0].$direction.bw_bytes"
}

declare -A samples
add() { samples[$1]="${samples[$1]:-} $2"; }
median_of() {
  tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END {
    print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
median() { median_of <<<"${samples[$1]}"; }
# The engine / peer ratio of each round, one a line.
round_ratios() {
  paste <(tr ' ' '\n' <<<"${samples[$1]}" | grep -v '^$') \
    <(tr ' ' '\n' <<<"${samples[$2]}" | grep -v '^$') | awk '{ printf "%.4f\n", $1 / $2 }'
}

# Who runs in each test, and how many bytes one transfer moves.
contenders() {
  case $1 in
    seqread) echo engine dd fio ;;
    seqwrite) echo engine fio fio-same ;;
    randread) echo engine fio ;;
  esac
}
transfer_bytes() { [ "$1" = randread ] && echo "$rand_bytes" || echo "$seq_bytes"; }

run_one() {  # target-label target test contender
  local label=$1 target=$2 test=$3 e
  case $4 in
    engine)
      e=($(engine "$test" "$target" "$(transfer_bytes "$test")"))
      add "$label $test transfer" "${e[0]}"
      add "$label $test wall" "${e[1]}" ;;
    dd)
      add "$label $test dd" "$(dd_read "$target")" ;;
    fio)
      case $test in
        seqread)
          add "$label $test fio" "$(fio_run "$target" read --rw=read --bs=$seq_bytes --direct=1 \
            --ioengine=psync --iodepth=1)" ;;
        seqwrite)
          add "$label $test fio" "$(fio_run "$target" write --rw=write --bs=$seq_bytes --direct=1 \
            --fsync=1)" ;;
        randread)
          add "$label $test fio" "$(fio_run "$target" read --rw=randread --bs=$rand_bytes \
            --direct=1 --ioengine=psync --iodepth=1)" ;;
      esac ;;
    fio-same)
      # fio alters its buffer before every write; the engine writes one
      # unchanged buffer throughout, which some storage stacks below a
      # virtual machine take faster. This run writes the way the engine does.
      add "$label $test fio-same" "$(fio_run "$target" write --rw=write --bs=$seq_bytes --direct=1 \
        --fsync=1 --scramble_buffers=0)" ;;
  esac
  # Lets the storage below settle, so that no run pays for the one before.
  sleep 1
}

# Where each contender ran: "first", "middle" or "last" of its test.
declare -A places
# One round on one target. The order of the contenders rotates from round
# to round, so each takes every place equally often over a multiple of
# their number of rounds, and by one more place from test to test, so that
# a single round does not put one contender in the same place in every
# test.
round() {  # target-label target round-number
  local test list i n=0 who place
  for test in seqread seqwrite randread; do
    list=($(contenders "$test"))
    for ((i = 0; i < ${#list[@]}; ++i)); do
      who=${list[(i + $3 - 1 + n) % ${#list[@]}]}
      place=middle
      ((i == 0)) && place=first
      ((i == ${#list[@]} - 1)) && place=last
      places[$who $place]=$((${places[$who $place]:-0} + 1))
      run_one "$1" "$2" "$test" "$who"
    done
    n=$((n + 1))
  done
}

targets=("file $file")
if [ "$(id -u)" = 0 ] && [ -e /dev/loop-control ]; then
  # The loop device does direct I/O on its file too, so no cache sits below it.
  loop=$(losetup --find --show --direct-io=on "$file")
  targets+=("loop $loop")
else
  echo "Not root: the loop device is left out" >&2
fi

for ((r = 1; r <= rounds; ++r)); do
  for t in "${targets[@]}"; do
    set -- $t
    echo "Round $r/$rounds on $1" >&2
    round "$1" "$2" "$r"
  done
done

# The raw figures (bytes/s, in round order) go to stderr for the record.
for key in "${!samples[@]}"; do echo "$key:${samples[$key]}"; done | sort >&2

mib() { awk -v v="$1" 'BEGIN { printf "%.1f", v / 1048576 }'; }
# "median (lowest-highest)" of the per-round ratios.
ratio() {
  local ratios
  ratios=$(round_ratios "$1" "$2")
  printf '%.3f (%.2f-%.2f)' "$(median_of <<<"$ratios")" "$(sort -g <<<"$ratios" | head -1)" \
    "$(sort -g <<<"$ratios" | tail -1)"
}
printf '%-6s %-9s %-8s %8s %8s %8s  %-20s %-20s\n' target test peer engine wall peer \
  "ratio" "wall ratio"
for t in "${targets[@]}"; do
  for pair in "seqread dd" "seqread fio" "seqwrite fio" "seqwrite fio-same" "randread fio"; do
    set -- "${t%% *}" $pair
    printf '%-6s %-9s %-8s %8s %8s %8s  %-20s %-20s\n' "$1" "$2" "$3" \
      "$(mib "$(median "$1 $2 transfer")")" "$(mib "$(median "$1 $2 wall")")" \
      "$(mib "$(median "$1 $2 $3")")" "$(ratio "$1 $2 transfer" "$1 $2 $3")" \
      "$(ratio "$1 $2 wall" "$1 $2 $3")"
  done
done
echo "MiB/s, medians of $rounds rounds. Goal: ratio >= 0.95 sequential, >= 0.9 random read." >&2
# How often each contender ran first, in the middle and last of its test.
printf '%-8s %5s %6s %5s\n' runs first middle last
for who in engine dd fio fio-same; do
  printf '%-8s %5s %6s %5s\n' "$who" "${places[$who first]:-0}" "${places[$who middle]:-0}" "${places[$who last]:-0}"
done
(( rounds % 6 == 0 )) || echo "With $rounds rounds (not a multiple of 6) the places are not shared equally."

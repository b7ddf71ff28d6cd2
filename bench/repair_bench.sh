#!/bin/bash
# Backup, restore and the wipes against dd on the same 1 GiB device: run as
# root, a loop device with direct I/O over a file in the folder; otherwise
# the file itself (said in the output). Every contender moves 512 KiB per
# transfer and bypasses the page cache on the device side; a restore reads
# its image from the storage too (the image's pages are dropped from the
# page cache before each).
#
#   bench/repair_bench.sh [folder on the file system to test] [rounds]
#
# Each figure is compared first with dd at the same durability, then with dd
# under another flush policy, both named in the table:
#   backup   into a new name: the engine reads the device and has the image
#            on the storage (flushed) when it ends; equal: dd iflag=direct
#            conv=fsync (one flush at the end); other: dd iflag=direct (image
#            not flushed). Both sides' images are removed, and the removal
#            written out, before each run, outside the clock.
#   replace  over an image of the device left by the round's backups: the
#            engine writes a new file and renames it over the old one, whose
#            blocks are freed within the run; so does each dd, writing a
#            temporary file beside it and renaming that over it (mv); equal:
#            dd conv=fsync, then mv, then the folder flushed, as the engine
#            does; other: dd and mv, nothing flushed
#   restore  the engine flushes the device at intervals and at the end, so
#   zero     it is on the storage when the operation ends; equal: dd
#            oflag=direct conv=fsync (one flush at the end); other: dd
#            oflag=direct,dsync (a flush per 512 KiB)
#   random, twice   no peer: each stands beside the zero wipe of its round;
#            twice counts the device's bytes once, so that it compares as a
#            time to wipe the device
#
# Each round runs every contender once per test, in an order that rotates
# from round to round. Rates are medians of the rounds in MB/s (10^6 bytes);
# ratios are medians of the ratios within each round, with the lowest and
# highest, since the storage drifts between rounds. The engine's figure spans
# its whole tick loop and its final flush (the image file's reads and writes
# included). Builds a release copy in build/bench; BENCH_BIN overrides the
# engine's program, and BENCH_BASELINE names a second one (say, built from an
# earlier commit) that joins every round as "before", for a before/after
# table. Raised by a user (PKEXEC_UID or SUDO_UID set), the engine makes and
# reads its images with that user's rights, as the program does: the work
# folder and every image a peer leaves are given to that user. Each round's
# figures are printed as it ends, the medians at the end.
set -euo pipefail
export LC_ALL=C

folder=${1:-/tmp}
rounds=${2:-3}
source "$(dirname "$0")/bench-program.sh"

repair_engines

work=$(mktemp -d "$folder/repair-bench.XXXXXX")
raiser=${PKEXEC_UID:-${SUDO_UID:-}}
# The images dd leaves (root's) become the raising user's, who may then read
# and replace them as the engine does for that user.
giveToRaiser() {
  [ -n "$raiser" ] || return 0
  local path
  for path in "$@"; do
    if [ -e "$path" ]; then chown "$raiser" "$path"; fi
  done
}
giveToRaiser "$work"
loop=
cleanup() {
  if [ -n "$loop" ]; then losetup -d "$loop" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
file=$work/device
image=$work/image
peerImage=$work/peer-image
# What the replacements go over.
replaced=$work/replaced
bytes=$((1 << 30))

fs=$(df -T "$folder" | awk 'NR==2 {print $2}')
echo "Writing 1 GiB of random data to $file ($fs)" >&2
head -c "$bytes" /dev/urandom >"$file"
sync "$file"
if [ "$(id -u)" -eq 0 ] && [ -e /dev/loop-control ]; then
  loop=$(losetup --find --show --direct-io=on "$file")
  device=$loop
  where="$loop, a loop device with direct I/O over a 1 GiB file on $fs"
else
  device=$file
  where="$file, a regular 1 GiB file on $fs (not root: no loop device)"
fi

now() { date +%s%N; }
# Drops the file's pages from the page cache, written out first: the next
# reader reads it from the storage.
uncache() {
  sync "$1"
  dd if="$1" iflag=nocache count=0 status=none
}
# dd's backup over an existing image: a temporary file beside it, renamed
# over it; with flush, the file flushed by dd and the folder after the
# rename, as the engine does.
ddReplace() {  # flush|noflush
  if [ "$1" = flush ]; then
    dd if="$device" of="$replaced.new" bs=512K iflag=direct conv=fsync &&
      mv -f "$replaced.new" "$replaced" && sync "$work"
  else
    dd if="$device" of="$replaced.new" bs=512K iflag=direct && mv -f "$replaced.new" "$replaced"
  fi
}
# Bytes per second of a peer command, by the clock around it.
peer() {
  local begin end
  begin=$(now)
  "$@" 2>/dev/null
  end=$(now)
  echo $((bytes * 1000000000 / (end - begin)))
}
# Bytes per second of one engine run over its whole tick loop, its bytes
# divided by ENGINE_PASSES (1 unless set).
engine() {  # which operation arguments...
  local which=$1 out
  shift
  out=$("${program[$which]}" "$@") || { echo "repair_bench ($which) $* failed: $out" >&2; exit 1; }
  awk -v passes="${ENGINE_PASSES:-1}" '{
    for (i = 1; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] = kv[2] }
    printf "%.0f\n", v["bytes"] / passes * 1e6 / v["wall_us"]
  }' <<<"$out"
}

declare -A samples round
add() { samples[$1]="${samples[$1]:-} $2"; }
median() {
  tr ' ' '\n' <<<"${samples[$1]}" | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END {
    print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
spread() {  # lowest and highest sample
  tr ' ' '\n' <<<"${samples[$1]}" | grep -v '^$' | sort -g | awk 'NR == 1 { low = $1 } { high = $1 }
    END { printf "%.2f-%.2f", low, high }'
}

# One contender of a test; its rate goes to the samples and to this round's.
contend() {  # test contender
  local test=$1 who=$2 rate
  if [ "$test" = restore ]; then uncache "$image"; fi
  # Every backup writes into a new name, on a file system that holds
  # neither side's image.
  if [ "$test" = backup ]; then
    rm -f "$image" "$peerImage"
    sync -f "$work"
  fi
  case $who in
    after | before)
      case $test in
        backup) rate=$(engine "$who" backup "$device" "$image") ;;
        replace) rate=$(engine "$who" backup "$device" "$replaced") ;;
        restore) rate=$(engine "$who" restore "$device" "$image") ;;
        zero) rate=$(engine "$who" wipe-zero "$device") ;;
        random) rate=$(engine "$who" wipe-random "$device") ;;
        twice) rate=$(ENGINE_PASSES=2 engine "$who" wipe-twice "$device") ;;
      esac
      ;;
    equal)
      case $test in
        backup) rate=$(peer dd if="$device" of="$peerImage" bs=512K iflag=direct conv=fsync) ;;
        replace) rate=$(peer ddReplace flush) ;;
        restore) rate=$(peer dd if="$image" of="$device" bs=512K oflag=direct conv=notrunc,fsync) ;;
        zero)
          rate=$(peer dd if=/dev/zero of="$device" bs=512K count=2048 oflag=direct \
            conv=notrunc,fsync)
          ;;
      esac
      ;;
    other)
      case $test in
        backup)
          rate=$(peer dd if="$device" of="$peerImage" bs=512K iflag=direct)
          # Its image is written out before the next contender runs.
          sync "$peerImage"
          ;;
        replace)
          rate=$(peer ddReplace noflush)
          sync -f "$work"
          ;;
        restore) rate=$(peer dd if="$image" of="$device" bs=512K oflag=direct,dsync conv=notrunc) ;;
        zero)
          rate=$(peer dd if=/dev/zero of="$device" bs=512K count=2048 oflag=direct,dsync \
            conv=notrunc)
          ;;
      esac
      ;;
  esac
  giveToRaiser "$image" "$peerImage" "$replaced"
  add "$test $who" "$rate"
  round[$who]=$rate
}
mb() { awk -v v="$1" 'BEGIN { printf "%.0f", v / 1e6 }'; }
ratio_of() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a / b }'; }

for ((r = 0; r < rounds; ++r)); do
  echo "Round $((r + 1)) of $rounds" >&2
  for test in backup replace restore zero random twice; do
    case $test in
      backup | replace | restore | zero) who=("${engines[@]}" equal other) ;;
      *) who=("${engines[@]}") ;;
    esac
    # Rotate who goes first from round to round.
    n=${#who[@]}
    for ((i = 0; i < n; ++i)); do contend "$test" "${who[(i + r) % n]}"; done
    # The image the last backup left is the one the replacements go over;
    # the last replacement is the one the restores read.
    case $test in
      backup)
        if [ -e "$image" ]; then mv -f "$image" "$replaced"; else mv -f "$peerImage" "$replaced"; fi
        sync -f "$work"
        ;;
      replace) mv -f "$replaced" "$image" ;;
    esac
    line=$(printf 'round %d %-8s' $((r + 1)) "$test")
    for ((i = 0; i < n; ++i)); do line+=$(printf ' %s %s' "${who[i]}" "$(mb "${round[${who[i]}]}")"); done
    echo "$line MB/s"
    for e in "${engines[@]}"; do
      case $test in
        backup | replace | restore | zero)
          add "$test $e/equal" "$(ratio_of "${round[$e]}" "${round[equal]}")"
          add "$test $e/other" "$(ratio_of "${round[$e]}" "${round[other]}")"
          # The random wipes stand beside this round's zero wipe.
          if [ "$test" = zero ]; then round[zero_$e]=${round[$e]}; fi
          ;;
        *) add "$test $e/zero" "$(ratio_of "${round[$e]}" "${round[zero_$e]}")" ;;
      esac
    done
  done
done

rat() { printf '%.2f (%s)' "$(median "$1")" "$(spread "$1")"; }
declare -A equalName=([backup]="dd conv=fsync" [replace]="dd conv=fsync, mv" [restore]="dd conv=fsync"
  [zero]="dd conv=fsync")
declare -A otherName=([backup]="dd, no flush" [replace]="dd, mv, no flush" [restore]="dd oflag=dsync"
  [zero]="dd oflag=dsync")
echo "Device: $where; $rounds rounds, order rotating."
echo "MB/s: medians of the rounds; ratios: engine / peer, median of the rounds (lowest-highest)."
printf '%-8s %-7s %6s | %-24s %6s %-18s | %-24s %6s %-18s\n' test engine MB/s \
  "equal durability" MB/s ratio "other flush policy" MB/s ratio
for test in backup replace restore zero; do
  for e in "${engines[@]}"; do
    printf '%-8s %-7s %6s | %-24s %6s %-18s | %-24s %6s %-18s\n' "$test" "$e" \
      "$(mb "$(median "$test $e")")" "${equalName[$test]}" "$(mb "$(median "$test equal")")" \
      "$(rat "$test $e/equal")" "${otherName[$test]}" "$(mb "$(median "$test other")")" \
      "$(rat "$test $e/other")"
  done
done
for test in random twice; do
  for e in "${engines[@]}"; do
    printf '%-8s %-7s %6s | of the zero wipe in its round: %s\n' "$test" "$e" \
      "$(mb "$(median "$test $e")")" "$(rat "$test $e/zero")"
  done
done
echo "backup: into a new name, no image on the file system; replace: over an image of the device,"
echo "the new file (dd's temporary file) renamed over it, its old blocks freed within the run."
echo "Durability when each ends: the engine's image or device flushed (after: this build's engine,"
echo "whose restore and wipes flush every 256 MiB or second and at the end; before: BENCH_BASELINE's,"
echo "by its own policy); dd conv=fsync: one flush at the end (replace: the folder flushed after the"
echo "mv too, as the engine does); dd, no flush: the image left in the page cache; dd oflag=dsync: a"
echo "flush after every 512 KiB."
echo "twice: two passes of random bytes, rates over the device's size."

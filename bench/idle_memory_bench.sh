#!/usr/bin/env bash
# The resident size of the installed program once it is idle after its
# start (its main window mapped, the splash gone, its resident size and
# processor time steady: map_watch.cpp says exactly), beside a bare toolkit
# program that maps one empty frame, under Xvfb, started alternately by
# alternate_starts.sh, which says how and prints each side's median and range
# in MiB and the median and range of the ratios of the two within a round.
# What the program holds while it waits for the user, not what finished
# operations keep (memory_bench.sh). Needs root and unshare.
#
#   bench/idle_memory_bench.sh [rounds]
exec "$(dirname "$0")/alternate_starts.sh" --idle-memory "${1:-9}"

#!/usr/bin/env bash
# Time from starting a program to the X server mapping its main window, under
# Xvfb: the installed program beside a bare toolkit program that maps one
# empty frame, started alternately by alternate_starts.sh, which says how
# and prints each side's median and range and the median and range of the
# ratios of the two within a round. Needs root and unshare.
#
#   bench/startup_bench.sh [rounds]
exec "$(dirname "$0")/alternate_starts.sh" "${1:-15}"

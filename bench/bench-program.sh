# Sourced by the bench scripts that run a bench program of this tree.

# Prints the path of the bench program named (a target of bench/), built now
# in a release copy in build/bench; BENCH_BIN names another program instead.
bench_program() {
  if [ -n "${BENCH_BIN:-}" ]; then
    echo "$BENCH_BIN"
    return
  fi
  local root build
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  build=$root/build/bench
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQIV_TESTS=OFF -DQIV_BENCH=ON >/dev/null || return
  cmake --build "$build" --target "$1" -j"$(nproc)" >/dev/null || return
  echo "$build/bench/$1"
}

# The repair engines a round runs, in engines, each with its program in the
# associative array program: this tree's (after), and the one BENCH_BASELINE
# names, built from an earlier commit say (before), where it names one.
repair_engines() {
  local after
  after=$(bench_program repair_bench) || return
  engines=(after)
  declare -gA program=([after]=$after)
  if [ -n "${BENCH_BASELINE:-}" ]; then
    engines+=(before)
    program[before]=$BENCH_BASELINE
  fi
}

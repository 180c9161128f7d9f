#!/usr/bin/env bash
# Times several builds of fcomp and GNU diff in one run, on the pairs of gen_pairs.py
# (the fastest of RUNS runs, default 5, output into a file), and prints one row per
# pair: diff's seconds, then each build's seconds and its ratio to diff's.
# Usage: [RUNS=n] [PAIRS="CHG MOVE"] bench/tools/compare_builds.sh WORK_DIR FCOMP...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$1
shift
runs=${RUNS:-5}
builds=()
for build in "$@"; do builds+=("$(readlink -f "$build")"); done
[ -f "$work/ZERO162.TXT" ] || python3 "$here/gen_pairs.py" "$work"
cd "$work"
best() {
  local best=""
  for _ in $(seq "$runs"); do
    local start end t
    start=$(date +%s.%N)
    "$@" > out.txt 2>/dev/null < /dev/null || true
    end=$(date +%s.%N)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN{printf "%.3f", b - a}')
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  echo "$best"
}
for pair in ${PAIRS:-IDENT CHG MOVE UNREL SLOW ONE16 ZERO16}; do
  d=$(best diff "${pair}1.TXT" "${pair}2.TXT")
  row="$pair diff $d"
  for build in "${builds[@]}"; do
    t=$(best "$build" "${pair}1.TXT" "${pair}2.TXT")
    row="$row | $t $(awk -v t="$t" -v d="$d" 'BEGIN{printf "%.3f", t / d}')"
  done
  echo "$row"
done

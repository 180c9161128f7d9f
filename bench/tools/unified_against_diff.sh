#!/usr/bin/env bash
# The unified diff's speed against GNU diff -u on the 1,000,000-line pair with 1% of
# its lines changed (gen_pairs.py's CHG), fastest of RUNS runs of each (the machine
# may be shared), and a check that patch turns file 1 into file 2 with fcomp's diff.
# Usage: [RUNS=n] bench/tools/unified_against_diff.sh FCOMP_BINARY [WORK_DIR]
# Prints the seconds of each tool, the ratio fcomp / diff -u and the sizes of the two
# diffs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fcomp=$(readlink -f "$1")
work=${2:-/tmp/fcomp-bench}
mkdir -p "$work"
if [ ! -f "$work/CHG2.TXT" ]; then
  python3 "$here/gen_pairs.py" "$work"
fi
cd "$work"
runs=${RUNS:-5}

# The fastest wall time of $runs runs of the command, its output into the named file.
fastest() {
  local out=$1 best=""
  shift
  for _ in $(seq "$runs"); do
    local start end t
    start=$(date +%s.%N)
    "$@" > "$out" 2>/dev/null < /dev/null || true
    end=$(date +%s.%N)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN{printf "%.3f", b - a}')
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  echo "$best"
}

dt=$(fastest gnu.diff diff -u CHG1.TXT CHG2.TXT)
ft=$(fastest fcomp.diff "$fcomp" /U CHG1.TXT CHG2.TXT)
patch -s -f -o patched.txt CHG1.TXT fcomp.diff
cmp -s patched.txt CHG2.TXT || { echo "patch did not give CHG2.TXT" >&2; exit 1; }
printf 'diff -u\t%s s\t%s bytes\n' "$dt" "$(wc -c < gnu.diff)"
printf 'fcomp /U\t%s s\t%s bytes\n' "$ft" "$(wc -c < fcomp.diff)"
awk -v f="$ft" -v d="$dt" 'BEGIN{printf "ratio fcomp / diff -u: %.2f\n", f / d}'

#!/usr/bin/env bash
# Whole runs of fcomp and GNU diff on pairs of very long lines beside a pair of ordinary
# lines of about the same size: wall time per byte of input, as ratios to the ordinary
# pair and to GNU diff measured in the same run.
# Usage: [RUNS=n] [CAP=seconds] bench/tools/long_lines.sh FCOMP_BINARY [WORK_DIR]
# Pairs (each file of a pair differs from the other in one byte, or in 1% of its lines):
#   ORD  100,000 lines of 79 bytes (7.9 MB per file)
#   L8   one line of 8,000,000 bytes
#   L50  one line of 50,000,000 bytes
# Each is run with the default options and with /F (folded rows); a run that takes
# longer than CAP seconds (default 120) is stopped and shown as ">CAP".
# Writes WORK_DIR/long_lines.tsv.
set -euo pipefail
fcomp=$(readlink -f "$1")
work=${2:-/tmp/fcomp-long-lines}
runs=${RUNS:-3}
cap=${CAP:-120}
mkdir -p "$work"
cd "$work"

if [ ! -f L50B.TXT ]; then
  python3 - <<'PY'
import random
def long_line(length, seed):
    r = random.Random(seed)
    alphabet = b'abcdefghijklmnopqrstuvwxyz0123456789{}[]":,. '
    unit = bytes(r.choice(alphabet) for _ in range(1000))
    return unit * (length // len(unit))
for name, length, seed in (('L8', 8_000_000, 1), ('L50', 50_000_000, 2)):
    line = long_line(length, seed)
    middle = length // 2
    open(name + 'A.TXT', 'wb').write(line + b'\n')
    open(name + 'B.TXT', 'wb').write(line[:middle] + b'X' + line[middle + 1:] + b'\n')
lines = [b'line %6d of the ordinary text, with some words to fill it to 79 bytes\n' % i
         for i in range(100_000)]
open('ORDA.TXT', 'wb').write(b''.join(lines))
open('ORDB.TXT', 'wb').write(b''.join(
    l.replace(b'ordinary', b'ORDINARY') if i % 100 == 0 else l for i, l in enumerate(lines)))
PY
fi

# The fastest of $runs wall times of one command, output to out.txt; ">cap" when a run
# was stopped at the cap.
measure() {
  local best=""
  for _ in $(seq "$runs"); do
    local start end status=0
    start=$(date +%s.%N)
    timeout "$cap" "$@" > out.txt 2>/dev/null < /dev/null || status=$?
    end=$(date +%s.%N)
    if [ "$status" -eq 124 ]; then echo ">$cap"; return; fi
    t=$(awk -v a="$start" -v b="$end" 'BEGIN{printf "%.3f", b - a}')
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  echo "$best"
}

bytes() { echo $(( $(stat -c %s "${1}A.TXT") + $(stat -c %s "${1}B.TXT") )); }

printf 'pair\ttool\tseconds\tns_per_byte\tper_byte_vs_ORD\tvs_diff\n' > long_lines.tsv
declare -A ord_ns
for pair in ORD L8 L50; do
  n=$(bytes "$pair")
  dt=$(measure diff "${pair}A.TXT" "${pair}B.TXT")
  for tool in diff fcomp "fcomp /F"; do
    case "$tool" in
      diff) t=$dt ;;
      fcomp) t=$(measure "$fcomp" "${pair}A.TXT" "${pair}B.TXT") ;;
      "fcomp /F") t=$(measure "$fcomp" /F "${pair}A.TXT" "${pair}B.TXT") ;;
    esac
    if [[ "$t" == ">"* ]]; then
      printf '%s\t%s\t%s\t-\t-\t-\n' "$pair" "$tool" "$t" >> long_lines.tsv
      continue
    fi
    ns=$(awk -v t="$t" -v n="$n" 'BEGIN{printf "%.2f", t * 1e9 / n}')
    [ "$pair" = ORD ] && ord_ns[$tool]=$ns
    awk -v p="$pair" -v tool="$tool" -v t="$t" -v ns="$ns" -v o="${ord_ns[$tool]:-0}" -v d="$dt" \
      'BEGIN{printf "%s\t%s\t%.3f\t%s\t%s\t%.2f\n", p, tool, t, ns, (o > 0 ? sprintf("%.2f", ns / o) : "-"), (d > 0 ? t / d : 0)}' \
      >> long_lines.tsv
  done
done
column -t -s $'\t' long_lines.tsv

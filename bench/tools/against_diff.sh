#!/usr/bin/env bash
# Whole-process comparison of fcomp with GNU diff (plain and -y) on generated pairs:
# wall time and peak memory from /usr/bin/time, as ratios to GNU diff in the same run.
# Usage: [RUNS=n] bench/tools/against_diff.sh FCOMP_BINARY [WORK_DIR]
# Writes WORK_DIR/results.tsv, WORK_DIR/checksums.txt (MD5 of fcomp's listing of each
# pair, to show that a faster build lists the same bytes) and, when gnuplot is
# installed, bench/against_diff.png, else bench/against_diff.svg.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fcomp=$(readlink -f "$1")
work=${2:-/tmp/fcomp-bench}
mkdir -p "$work"
if [ ! -f "$work/ZERO162.TXT" ]; then
  python3 "$here/gen_pairs.py" "$work"
fi
cd "$work"

runs=${RUNS:-5}  # runs per measurement; the fastest counts (the machine may be shared)

# One measurement: prints "seconds kilobytes" of the fastest of $runs runs (wall time
# from the clock around /usr/bin/time, peak memory from it, of the fastest run); the output of the last run stays in out.txt.
measure() {
  local best_t="" best_m=""
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s.%N)
    /usr/bin/time -f "%M" -o time.txt "$@" > out.txt 2>/dev/null < /dev/null || true
    end=$(date +%s.%N)
    m=$(tail -n 1 time.txt)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN{printf "%.3f", b - a}')
    if [ -z "$best_t" ] || awk "BEGIN{exit !($t < $best_t)}"; then best_t=$t; best_m=$m; fi
  done
  echo "$best_t $best_m"
}

printf 'pair\ttool\tseconds\tpeak_kb\ttime_ratio\tmemory_ratio\n' > results.tsv
: > checksums.txt
for pair in IDENT CHG MOVE UNREL SLOW ONE16 ZERO16; do
  read -r dt dm < <(measure diff "${pair}1.TXT" "${pair}2.TXT")
  read -r yt ym < <(measure diff -y "${pair}1.TXT" "${pair}2.TXT")
  read -r ft fm < <(measure "$fcomp" "${pair}1.TXT" "${pair}2.TXT")
  echo "$pair $(md5sum < out.txt | cut -d' ' -f1) $(wc -c < out.txt)" >> checksums.txt
  for row in "diff $dt $dm" "diff-y $yt $ym" "fcomp $ft $fm"; do
    set -- $row
    awk -v p="$pair" -v tool="$1" -v t="$2" -v m="$3" -v dt="$dt" -v dm="$dm" \
      'BEGIN{printf "%s\t%s\t%.3f\t%d\t%.3f\t%.3f\n", p, tool, t, m, (dt>0?t/dt:0), m/dm}' >> results.tsv
  done
done
column -t results.tsv
cat checksums.txt

if command -v gnuplot >/dev/null; then
  awk -F'\t' 'NR>1 && $2=="fcomp"{print $1, $5, $6}' results.tsv > ratios.dat
  gnuplot <<GP
set terminal pngcairo size 800,450 noenhanced
set output "$here/../against_diff.png"
set title "fcomp against GNU diff (ratio, lower is better; 1 = GNU diff)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set yrange [0:*]
set ylabel "fcomp / diff"
set grid ytics
set key top left
plot "ratios.dat" using 2:xtic(1) title "wall time", "" using 3 title "peak memory"
GP
else
  python3 "$here/plot_ratios.py" results.tsv "$here/../against_diff.svg"
fi

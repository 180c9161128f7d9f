#!/usr/bin/env bash
# Several builds listing single long lines: each pair is one line of 1, 8 or 50 MB (tabs and
# text), the second file differing in its last bytes; each build lists it with the
# defaults, with /F (folded into rows of the cell width) and with /F /N /T4. Prints
# the fastest of RUNS (default 3) runs, each cut off after LIMIT seconds (default
# 120: "-" when cut off), and the MD5 of the listing.
# Usage: [RUNS=n] [LIMIT=s] bench/tools/long_line_builds.sh WORK_DIR FCOMP...
set -euo pipefail
work=$1
shift
runs=${RUNS:-3}
limit=${LIMIT:-120}
builds=()
for build in "$@"; do builds+=("$(readlink -f "$build")"); done
mkdir -p "$work"
cd "$work"
for mb in 1 8 50; do
  if [ ! -f "L${mb}A.TXT" ]; then
    python3 - "$mb" <<'PY'
import sys
mb = int(sys.argv[1])
unit = b"word\tand some text, "
body = unit * (mb * 1024 * 1024 // len(unit))
open(f"L{mb}A.TXT", "wb").write(body + b"end one\n")
open(f"L{mb}B.TXT", "wb").write(body + b"end two\n")
PY
  fi
done
for mb in 1 8 50; do
  for opts in "" "/F" "/F /N /T4"; do
    row="${mb} MB ${opts:-(defaults)}"
    for build in "${builds[@]}"; do
      best=""
      sum="-"
      for _ in $(seq "$runs"); do
        start=$(date +%s.%N)
        status=0
        # shellcheck disable=SC2086
        timeout "$limit" "$build" $opts "L${mb}A.TXT" "L${mb}B.TXT" > out.txt 2>/dev/null < /dev/null || status=$?
        end=$(date +%s.%N)
        if [ "$status" -ge 124 ]; then best="-"; break; fi
        t=$(awk -v a="$start" -v b="$end" 'BEGIN{printf "%.3f", b - a}')
        if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
        sum=$(md5sum < out.txt | cut -c1-12)
      done
      row="$row | $best $sum"
    done
    echo "$row"
  done
done

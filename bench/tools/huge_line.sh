#!/usr/bin/env bash
# Whole runs of the Linux view on a line of more than 2^31 bytes, too slow for the test
# suite: each output is checked and its wall time and peak memory printed.
# Usage: bench/tools/huge_line.sh FCOMP_BINARY [WORK_DIR]
# WORK_DIR (default /tmp/fcomp-huge-line) gets a.txt and b.txt, 2,306,867,211 bytes
# each: "head", a line of 2,306,867,200 bytes "x", then "tail" in a.txt and "Tail" in
# b.txt; the outputs of the runs need about 10 GB more there while they are checked.
# Checked: the side-by-side rows (the long line's front in its cell), /C (the same
# files), /S and /X /B (as without them), /U applied with GNU patch (b.txt byte for
# byte), /A with /Wb, /Wg and /Wc (each line written whole), /F (every folded row).
# Exit status 1 when any check fails.
set -euo pipefail
fcomp=$(readlink -f "$1")
work=${2:-/tmp/fcomp-huge-line}
mkdir -p "$work"
cd "$work"
run_bytes=2306867200
if [ ! -f b.txt ]; then
  { printf 'head\n'; head -c "$run_bytes" /dev/zero | tr '\0' x; printf '\ntail\n'; } > a.txt
  cp a.txt b.txt
  printf 'T' | dd of=b.txt bs=1 seek=$((5 + run_bytes + 1)) conv=notrunc status=none
fi

status=0
# Runs fcomp with the options into out.txt and prints "label seconds peak_MB exit".
measure() {
  local label=$1
  shift
  local start end code=0
  start=$(date +%s.%N)
  /usr/bin/time -f "%M" -o time.txt "$fcomp" /L "$@" a.txt b.txt > out.txt 2> err.txt < /dev/null || code=$?
  end=$(date +%s.%N)
  awk -v l="$label" -v a="$start" -v b="$end" -v m="$(tail -n 1 time.txt)" -v c="$code" \
    'BEGIN{printf "%-12s %7.2f s %7.0f MB  exit %d  ", l, b - a, m / 1024, c}'
  last_exit=$code
}
# Prints ok, or FAILED with what was expected, and notes the failure.
verdict() {
  if [ "$1" = ok ]; then echo ok; else echo "FAILED: $1"; status=1; fi
}

x38=$(printf 'x%.0s' $(seq 38))
rule="---------------------------------------+---------------------------------------"
header=$(printf '%-39s%s' a.txt b.txt)
rows=$(printf '%s\n%s\n%s | %s\n%-39s+ Tail\n%s' "$header" \
  "0002-----------------------------------0002------------------------------------" \
  "$x38" "$x38" tail "$rule")
for opts in "" "/S" "/X /B"; do
  # shellcheck disable=SC2086  # the options are words
  measure "rows ${opts}" $opts
  [ "$(cat out.txt)" = "$rows" ] && [ "$last_exit" = 1 ] && [ ! -s err.txt ] &&
    verdict ok || verdict "the two rows and exit 1"
done

measure "/C" /C
[ "$(cat out.txt)" = "$(printf '%s\n%s' "$header" "$rule")" ] && [ "$last_exit" = 0 ] &&
  [ ! -s err.txt ] && verdict ok || verdict "no rows and exit 0"

measure "/U" /U
cp a.txt patched.txt
if [ "$last_exit" = 1 ] && patch -s -f patched.txt out.txt && cmp -s patched.txt b.txt; then
  verdict ok
else
  verdict "a diff that patch turns into b.txt"
fi
rm -f patched.txt patched.txt.orig

# The report styles with /A: each of the six lines whole, with its label and number,
# compared byte for byte with the listing made here.
xs() { head -c "$run_bytes" /dev/zero | tr '\0' x; }
for style in /Wb /Wg /Wc; do
  measure "/A $style" /A "$style"
  for n in 1 2 3; do
    for side in a b; do
      text=head
      [ $n = 3 ] && text=tail && [ $side = b ] && text=Tail
      case $style in
        /Wb) printf 'Warning %s.txt %d: ' $side $n ;;
        /Wg) printf 'File %s.txt:\n%-8d' $side $n ;;
        /Wc) printf '%s.txt:%d: ' $side $n ;;
      esac
      if [ $n = 2 ]; then xs; else printf '%s' $text; fi
      printf '\n'
    done
  done > expected.txt
  printf '%s\n' "$rule" >> expected.txt
  [ "$last_exit" = 1 ] && cmp -s expected.txt out.txt && verdict ok ||
    verdict "the six lines whole ($(stat -c %s expected.txt) bytes, got $(stat -c %s out.txt))"
done
rm -f expected.txt

# Folded: one row per 38 bytes of the long line.
measure "/F" /F
expected_rows=$((1 + 1 + (run_bytes + 37) / 38 + 1 + 1))
got_rows=$(grep -c '^' out.txt)
[ "$got_rows" = "$expected_rows" ] && [ "$(grep -c "^$x38   $x38\$" out.txt)" -eq $((run_bytes / 38 - 1)) ] &&
  verdict ok || verdict "$expected_rows rows (got $got_rows)"
rm -f out.txt err.txt time.txt
exit $status

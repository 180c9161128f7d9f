#!/usr/bin/env bash
# Checks that two builds of fcomp list every bench pair byte for byte the same, under
# several option sets: run it before keeping an optimisation.
# Usage: bench/tools/same_listings.sh OLD_FCOMP NEW_FCOMP [WORK_DIR [LINES]]
# WORK_DIR gets the pairs of gen_pairs.py (LINES lines, default 100,000, so that the
# literal matcher's slow pairs end within a minute). Exit status 1 when any differ.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
old=$(readlink -f "$1")
new=$(readlink -f "$2")
work=${3:-/tmp/fcomp-same}
lines=${4:-100000}
mkdir -p "$work"
if [ ! -f "$work/LONG2.TXT" ]; then
  python3 "$here/gen_pairs.py" "$work" "$lines" 200
fi
cd "$work"
status=0
for opts in "" "/M0" "/M3 /N" "/C /S" "/B /X /T4" "/A" "/Wb" "/Wg /M2" "/F /W40" "/F /N /T3"; do
  for pair in IDENT CHG MOVE UNREL SLOW ONE16 ZERO16 LONG; do
    # shellcheck disable=SC2086  # the options are words
    "$old" $opts "${pair}1.TXT" "${pair}2.TXT" > old.out 2>&1 < /dev/null || true
    # shellcheck disable=SC2086
    "$new" $opts "${pair}1.TXT" "${pair}2.TXT" > new.out 2>&1 < /dev/null || true
    if cmp -s old.out new.out; then
      echo "same     $pair ${opts:-(defaults)} $(md5sum < new.out | cut -c1-32)"
    else
      echo "DIFFERENT $pair ${opts:-(defaults)}"
      status=1
    fi
  done
done
exit $status

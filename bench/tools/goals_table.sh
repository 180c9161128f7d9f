#!/usr/bin/env bash
# Every row of the speed and scale table in one run of one build: the generated pairs
# against GNU diff (against_diff.sh), the unified diff against `diff -u`
# (unified_against_diff.sh), the 10,000,000-line pair in the Linux view with its
# 1,000,000-line counterpart (big_pair.sh), and two trees of 50,000 files against
# `diff -rq` (trees_against_diff.sh). Each script keeps its generated data in its own
# work directory under WORK_ROOT for later runs. Prints the table as Markdown: each row's
# ratios to the GNU tool measured in the same run, beside the goal.
# Usage: [RUNS=n] bench/tools/goals_table.sh FCOMP [WORK_ROOT]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fcomp=$(readlink -f "$1")
root=${2:-/tmp/fcomp-goals}
runs=${RUNS:-5}
mkdir -p "$root"
log="$root/goals.log"
: > "$log"

RUNS=$runs bash "$here/against_diff.sh" "$fcomp" "$root/pairs" >> "$log" 2>&1
RUNS=$runs bash "$here/unified_against_diff.sh" "$fcomp" "$root/pairs" > "$root/unified.txt" 2>&1
RUNS=$runs bash "$here/big_pair.sh" "$fcomp" "$root/big" >> "$log" 2>&1
RUNS=$runs bash "$here/trees_against_diff.sh" "$fcomp" "$root/trees" >> "$log" 2>&1

pairs="$root/pairs/results.tsv"
big="$root/big/big_pair.tsv"
trees="$root/trees/results.tsv"

# ratio PAIR COLUMN: fcomp's ratio to diff in column 5 (time) or 6 (memory) of the pairs.
ratio() { awk -F'\t' -v p="$1" -v c="$2" '$1==p && $2=="fcomp"{print $c}' "$pairs"; }
# verdict VALUE GOAL: "met" when VALUE <= GOAL.
verdict() { awk -v v="$1" -v g="$2" 'BEGIN{print (v <= g ? "met" : "missed")}'; }
row() {  # row LABEL VALUE GOAL
  printf '| %s | %s | <= %s | %s |\n' "$1" "$2" "$3" "$(verdict "$2" "$3")"
}

unified=$(awk '/^ratio/{print $NF}' "$root/unified.txt")
big_time=$(awk -F'\t' 'NR==3{print $7}' "$big")
big_memory=$(awk -F'\t' 'NR==3{print $8}' "$big")
per_line=$(awk -F'\t' 'NR==2{t=$9} NR==3{printf "%.2f", $9 / t}' "$big")
tree_time=$(awk -F'\t' 'NR==3{print $4}' "$trees")

echo "| row | fcomp / GNU | goal | |"
echo "|---|---|---|---|"
row "1% changed, 1,000,000 lines: wall" "$(ratio CHG 5)" 0.10
row "1% changed, 1,000,000 lines: memory" "$(ratio CHG 6)" 0.15
row "identical: wall" "$(ratio IDENT 5)" 0.25
row "10% block moved: wall" "$(ratio MOVE 5)" 0.15
row "unrelated: wall" "$(ratio UNREL 5)" 0.35
row "slow anchor case: wall" "$(ratio SLOW 5)" 0.8
row "every line one CRC-16: wall" "$(ratio ONE16 5)" 0.8
row "every line CRC-16 0: wall" "$(ratio ZERO16 5)" 0.8
row "/U against diff -u, 1% pair: wall" "$unified" 0.15
row "10,000,000 lines, 1% changed, /L: wall" "$big_time" 0.10
row "10,000,000 lines: per line against 1,000,000 lines" "$per_line" 1.20
row "10,000,000 lines: memory" "$big_memory" 0.15
row "two trees of 50,000 files, /L /R /D against diff -rq: wall" "$tree_time" 0.5
echo
echo "Seconds and peak memory of each tool: $pairs, $root/unified.txt, $big, $trees"

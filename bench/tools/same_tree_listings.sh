#!/usr/bin/env bash
# Checks that two builds of fcomp list pairs of trees byte for byte the same (standard
# output, standard error and exit status) under many option sets, in both directions:
# run it before keeping a change to how trees are walked, paired or listed.
# Usage: [FILES=n] bench/tools/same_tree_listings.sh OLD_FCOMP NEW_FCOMP [WORK_DIR]
# WORK_DIR (default /tmp/fcomp-same-trees) gets the generated trees of gen_trees.py
# (FILES files, default 50,000) and small trees made here with awkward names: "a",
# "a-c", "a/b", "a.b", dotfiles, UTF-8 names, names that differ only in case, a
# directory against a file of its name, empty and unreadable directories, links to
# directories, directories on one side only, and dates that the arrangement of side 2
# orders in a subdirectory as it does in the root. As root, the runs drop to nobody
# (setpriv) so that a directory of mode 000 cannot be read. Exit status 1 when any
# listing differs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
old=$(readlink -f "$1")
new=$(readlink -f "$2")
work=${3:-/tmp/fcomp-same-trees}
files=${FILES:-50000}
mkdir -p "$work"
chmod 755 "$work"

if [ ! -f "$work/gen/expected.txt" ] || [ "$(cat "$work/gen/files" 2>/dev/null)" != "$files" ]; then
  mkdir -p "$work/gen"
  python3 "$here/gen_trees.py" "$work/gen" "$files"
  echo "$files" > "$work/gen/files"
fi

# The small trees, made anew each run. f PATH TEXT [DATE] writes a file.
f() {
  mkdir -p "$(dirname "$1")"
  printf '%s' "$2" > "$1"
  touch -d "${3:-2024-05-01 12:00}" "$1"
}
small="$work/small"
if [ -d "$small" ]; then chmod -R u+rwx "$small"; rm -rf "$small"; fi
mkdir -p "$small"
(
  cd "$small"
  # names: byte order against the order of directories ("a-c/" before "a/")
  for s in n1 n2; do
    f $s/a-c/x "1"; f $s/a.b "2"; f $s/a/b/c "3"; f $s/a/b-c "4"; f $s/a/b.d/e "5"
    f $s/e/a "x"; f $s/e/a-c/y "1"; f $s/e/a.b/z "2"; f $s/e/a0 "3"
    f $s/.hidden "h"; f $s/.dot/inner "i"; f $s/z "z"; f $s/A "big"; f $s/b "b"
    f $s/"é"/"ü.txt" "u"; f $s/"日本"/"語" "j"; f $s/e/"naïve" "n"
    mkdir -p $s/empty $s/e/empty2
  done
  f n2/a-c/x "changed"; f n2/a/b/c "33"; f n2/a/b/new "new"; f n2/a/only2/deep/f "d"
  f n1/a/only1/f "o"; f n1/a/only1/g/h "o"; f n2/"é"/"ü.txt" "U"; rm n2/.dot/inner
  f n2/.dot/other "o"; f n1/.dot2/x "x"
  # a directory against a file of its name, at the root and below
  f n1/dirfile/inner "i"; f n2/dirfile "file"; f n1/a/df "file"; f n2/a/df/inner "i"
  # names that differ only in case: files pair as twins, within one directory
  f n1/README.md "r"; f n2/readme.md "r"; f n1/e/Foo.c "f"; f n2/e/FOO.C "f"
  f n1/e/Bar "1"; f n1/e/bar "2"; f n2/e/BAR "3"
  # links to directories are entries, not walked
  ln -s a n1/link; ln -s a n2/link; ln -s e n1/a/elink; f n2/a/elink "notalink"
  # dates: side 1's k newer than side 2's, side 2's own e between them
  f n1/k "k" "2020-06-01"; f n2/k "k" "2019-01-01"; f n2/e1 "e" "2019-06-01"
  f n1/s/k "k" "2020-06-01"; f n2/s/k "k" "2019-01-01"; f n2/s/e "e" "2019-06-01"
  f n1/s/t/k "k" "2021-06-01"; f n2/s/t/k "k" "2018-01-01"; f n2/s/t/e "e" "2019-06-01"
  f n2/s/t/f "f" "2022-06-01"
  # unreadable directories: on both sides, on one, and below a directory of one side
  f n1/locked/f "l"; f n2/locked/f "l"; f n1/a/lock1/f "l"; f n2/a/lock1/f "l"
  f n1/a/only1/locked3/f "l"; f n2/lock2/f "x"; f n1/lock2/f "x"
  chmod 000 n1/locked n2/locked n1/a/lock1 n1/a/only1/locked3 n2/lock2
  # two directories whose names differ only in case (the whole comparison is kept)
  for s in c1 c2; do f $s/Dir/x "1"; f $s/dir/y "2"; f $s/top "t"; done
  f c2/Dir/X "1"; rm c2/Dir/x; f c2/dir/Y "2"; rm c2/dir/y
  # a tree against an empty one
  mkdir -p e1; f e2/only/f "o"
)

run_as() {
  if [ "$(id -u)" = 0 ] && [ -x /usr/bin/setpriv ]; then
    setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
  else
    "$@"
  fi
}

# A tree against itself, and a pair by relative paths (one with a "/" after it) from
# the work directory.
pairs=("$work/gen/T1 $work/gen/T2" "$small/n1 $small/n2" "$small/c1 $small/c2"
       "$small/e1 $small/e2" "$small/n1 $small/n1" "small/n1/ small/n2")
option_sets=("/L /R" "/L /R /D" "/L /R /A" "/L /R /D /A" "/L /R /On" "/L /R /Oe"
             "/L /R /Os" "/L /R /Od" "/L /R /D /On" "/L /R /D /Os" "/L /R /A /Oe /D"
             "/L /R /Gs" "/L /R /Gt" "/L /R /D /Gs /Gt" "/L /R /N" "/L /R /Wb" "/L /R /Wg"
             "/L /R /Wc /D" "/L /R /E" "/L /R /D /E" "/L /R /F /W60" "/L /R /K /D"
             "/L /R /U" "/L /R /U /D" "/R" "/R /D" "/R /A" "/R /On /Gt")
status=0
count=0
cd "$work"
for pair in "${pairs[@]}"; do
  read -r p1 p2 <<< "$pair"
  for opts in "${option_sets[@]}"; do
    for direction in forward back; do
      if [ $direction = forward ]; then a=$p1; b=$p2; else a=$p2; b=$p1; fi
      # shellcheck disable=SC2086  # the options are words
      { run_as "$old" $opts "$a" "$b" > old.out 2> old.err < /dev/null; echo "exit $?" >> old.err; } || true
      # shellcheck disable=SC2086
      { run_as "$new" $opts "$a" "$b" > new.out 2> new.err < /dev/null; echo "exit $?" >> new.err; } || true
      count=$((count + 1))
      if cmp -s old.out new.out && cmp -s old.err new.err; then
        echo "same      ${a#"$work"/} ${b#"$work"/} $opts ($(wc -l < new.out) lines, $(tail -n 1 new.err))"
      else
        echo "DIFFERENT ${a#"$work"/} ${b#"$work"/} $opts"
        status=1
      fi
    done
  done
done
echo "$count runs compared; $([ $status = 0 ] && echo "all the same" || echo "some differ")"
exit $status

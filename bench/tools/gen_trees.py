#!/usr/bin/env python3
"""Generates two trees of FILES files for the tree benchmark, the second one a copy of
the first with about 1% of its files changed: some rewritten with other bytes of the
same size, some grown or cut, a few removed and a few added. The files lie in a few
hundred directories a few levels deep and hold some KB each.

Usage: gen_trees.py WORK_DIR [FILES]   (writes WORK_DIR/T1, WORK_DIR/T2 and
WORK_DIR/expected.txt, the relative paths that differ, one a line, sorted)
"""
import os
import random
import shutil
import sys

work = sys.argv[1]
files = int(sys.argv[2]) if len(sys.argv) > 2 else 50000
rng = random.Random(24)
t1, t2 = os.path.join(work, "T1"), os.path.join(work, "T2")
for t in (t1, t2):
    if os.path.exists(t):
        shutil.rmtree(t)

# About 400 directories: 8 at the top, 7 below each, 7 below each of those.
dirs = [""]
for a in range(8):
    da = f"d{a}"
    dirs.append(da)
    for b in range(7):
        db = f"{da}/s{b}"
        dirs.append(db)
        for c in range(7):
            dirs.append(f"{db}/leaf{c}")
paths = []
for n in range(files):
    d = dirs[n % len(dirs)]
    name = f"file{n:06d}.{rng.choice(['c', 'h', 'txt', 'dat'])}"
    paths.append(f"{d}/{name}" if d else name)

block = bytes(rng.getrandbits(8) for _ in range(1 << 16))
def content(n):
    size = 1024 + (n * 7919) % 7168
    start = (n * 131) % (len(block) - size)
    return block[start:start + size]

for d in dirs:
    os.makedirs(os.path.join(t1, d), exist_ok=True)
    os.makedirs(os.path.join(t2, d), exist_ok=True)
changed = set(rng.sample(range(files), files // 100))
expected = []
for n, p in enumerate(paths):
    data = content(n)
    with open(os.path.join(t1, p), "wb") as f:
        f.write(data)
    if n in changed:
        kind = n % 10
        if kind < 5:      # same size, other bytes
            at = len(data) // 2
            other = data[:at] + bytes([data[at] ^ 0x5A]) + data[at + 1:]
        elif kind < 9:    # other size
            other = data + b"tail\n"
        else:             # removed from T2
            other = None
        expected.append(p)
    else:
        other = data
    if other is not None:
        with open(os.path.join(t2, p), "wb") as f:
            f.write(other)
for k in range(files // 1000):  # a few files only in T2
    p = f"{dirs[(k * 37) % len(dirs)]}/added{k:03d}.txt".lstrip("/")
    with open(os.path.join(t2, p), "wb") as f:
        f.write(content(k)[:2000])
    expected.append(p)
# Same times on both sides for the unchanged files, so that an entry test alone would
# find them equal and only their bytes tell.
for root, _, names in os.walk(t1):
    for name in names:
        p1 = os.path.join(root, name)
        p2 = os.path.join(t2, os.path.relpath(p1, t1))
        os.utime(p1, (1700000000, 1700000000))
        if os.path.exists(p2):
            os.utime(p2, (1700000000, 1700000000))
with open(os.path.join(work, "expected.txt"), "w") as f:
    for p in sorted(expected):
        f.write(p + "\n")

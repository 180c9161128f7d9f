#!/usr/bin/env python3
"""Writes the benchmark's pairs of text files into a directory.

Usage: gen_pairs.py DIRECTORY [LINES [UNIQUE_SLOW_LINES]]
Each pair is NAME1.TXT and NAME2.TXT (8.3 names, so fcomp reaches them as typed):
  IDENT  1,000,000 lines, identical
  CHG    1,000,000 lines, 1% of the lines changed at random places
  MOVE   1,000,000 lines, a block of 10% moved to another place
  UNREL  1,000,000 lines each, no line in common
  SLOW   the anchor search's slow case: 1,000 lines unique in both files whose
         partners lie behind the mismatch, among 700,000 lines that repeat
"""
import random
import sys

WORDS = ("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi "
         "omicron pi rho sigma tau upsilon phi chi psi omega").split()


def line(rng, tag, i):
    words = " ".join(rng.choice(WORDS) for _ in range(5))
    return f"{tag}{i:07d} {words} {rng.randrange(1 << 30):09d}\n"


def write(path, lines):
    with open(path, "w") as f:
        f.writelines(lines)


def main():
    out = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
    slow = int(sys.argv[3]) if len(sys.argv) > 3 else 1_000
    rng = random.Random(1987)
    base = [line(rng, "L", i) for i in range(n)]

    write(f"{out}/IDENT1.TXT", base)
    write(f"{out}/IDENT2.TXT", base)

    changed = list(base)
    for i in rng.sample(range(n), n // 100):
        changed[i] = line(rng, "C", i)
    write(f"{out}/CHG1.TXT", base)
    write(f"{out}/CHG2.TXT", changed)

    block = n // 10
    start = n // 5
    moved = base[:start] + base[start + block:start + block + n // 3] + \
        base[start:start + block] + base[start + block + n // 3:]
    write(f"{out}/MOVE1.TXT", base)
    write(f"{out}/MOVE2.TXT", moved)

    write(f"{out}/UNREL1.TXT", base)
    write(f"{out}/UNREL2.TXT", [line(rng, "U", i) for i in range(n)])

    # The anchor search's slow case: a stretch of lines unique in both files whose
    # partners lie behind the mismatch, so that each one is sought to the end of text
    # 2 in vain. The other lines repeat, drawn from a small pool, so that most 16-bit
    # hashes stay free for the unique lines even in files this long.
    pool = [f"F{i:04d} {rng.choice(WORDS)}\n" for i in range(2000)]
    fill = lambda count: [rng.choice(pool) for _ in range(count)]
    unique = [f"X{i:06d} {rng.randrange(1 << 30)}\n" for i in range(slow)]
    head, tail = fill(n // 5), fill(n // 2)
    write(f"{out}/SLOW1.TXT", ["G start\n"] + head + unique + tail)
    write(f"{out}/SLOW2.TXT", unique + ["G start\n"] + head + fill(slow) + tail)

if __name__ == "__main__":
    main()

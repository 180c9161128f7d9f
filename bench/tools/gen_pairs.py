#!/usr/bin/env python3
"""Writes the benchmark's pairs of text files into a directory.

Usage: gen_pairs.py DIRECTORY [LINES [UNIQUE_SLOW_LINES [PAIRS]]]
PAIRS (names joined by commas, e.g. CHG or IDENT,CHG) writes only those pairs, each
the same bytes as a run that writes them all does; by default every pair.
Each pair is NAME1.TXT and NAME2.TXT (8.3 names, so fcomp reaches them as typed):
  IDENT  1,000,000 lines, identical
  CHG    1,000,000 lines, 1% of the lines changed at random places
  MOVE   1,000,000 lines, a block of 10% moved to another place
  UNREL  1,000,000 lines each, no line in common
  SLOW   the anchor search's slow case: 1,000 lines unique in both files whose
         partners lie behind the mismatch, among 700,000 lines that repeat
  ONE16  1,000,000 lines that all have one CRC-16 (different CRC-32s), 1% changed
  ZERO16 1,000,000 lines that all have the CRC-16 0, 1% changed
  LONG   3,000 lines of every kind the listing meets: tabs, lines of up to 300,000
         bytes (across the 64 KiB blocks of the line reader), CR, CRLF, LF, Ctrl-Z
         and NUL line ends, empty lines; some changed (always 3,000 lines, LINES
         does not apply)
"""
import binascii
import itertools
import random
import sys

# The line CRC-16: reflected CCITT polynomial, starting at all ones, no final XOR.
# binascii.crc_hqx is the same CRC unreflected, so bytes and CRC are bit-reversed
# around it.
REV8 = bytes(int(f"{b:08b}"[::-1], 2) for b in range(256))


def rev16(v):
    return int(f"{v:016b}"[::-1], 2)


def crc16(data, state=0xFFFF):
    return rev16(binascii.crc_hqx(data.translate(REV8), rev16(state)))


# Three printable bytes (no blank) whose CRC-16 from the state 0 is each value: since
# the CRC is linear, crc16(P + u) = crc16(b"\0\0\0", crc16(P)) ^ crc16(u, 0), so u can
# be chosen to give any CRC-16 after any prefix.
SUFFIXES = None


def forced(prefix, target):
    """prefix + three printable bytes whose CRC-16 is target."""
    global SUFFIXES
    if SUFFIXES is None:
        SUFFIXES = {}
        chars = bytes(range(33, 127))
        for u in itertools.product(chars, repeat=3):
            u = bytes(u)
            SUFFIXES.setdefault(crc16(u, 0), u)
    data = prefix.encode()
    need = crc16(b"\0\0\0", crc16(data)) ^ target
    return prefix + SUFFIXES[need].decode() + "\n"

WORDS = ("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi "
         "omicron pi rho sigma tau upsilon phi chi psi omega").split()


def line(rng, tag, i):
    words = " ".join(rng.choice(WORDS) for _ in range(5))
    return f"{tag}{i:07d} {words} {rng.randrange(1 << 30):09d}\n"


WANTED = None  # the pair names to write, None for all
# The pairs drawn one after the other from one random generator: a pair needs those
# before it drawn (not written) to get its bytes.
CHAIN = ["IDENT", "CHG", "MOVE", "UNREL", "SLOW"]


def wanted(name):
    return WANTED is None or name in WANTED


def drawn(name):
    """True when the pair, or one after it in CHAIN, is wanted."""
    return any(wanted(later) for later in CHAIN[CHAIN.index(name):])


def write(path, lines):
    base = path.rsplit("/", 1)[-1]
    if wanted(base[:-len("1.TXT")]):
        with open(path, "w") as f:
            f.writelines(lines)


def main():
    out = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
    slow = int(sys.argv[3]) if len(sys.argv) > 3 else 1_000
    global WANTED
    if len(sys.argv) > 4:
        WANTED = set(sys.argv[4].split(","))
    rng = random.Random(1987)
    base = [line(rng, "L", i) for i in range(n)]

    write(f"{out}/IDENT1.TXT", base)
    write(f"{out}/IDENT2.TXT", base)

    if not drawn("CHG"):
        return finish(out, n)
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

    if not drawn("UNREL"):
        return finish(out, n)
    write(f"{out}/UNREL1.TXT", base)
    write(f"{out}/UNREL2.TXT", [line(rng, "U", i) for i in range(n)])

    if not drawn("SLOW"):
        return finish(out, n)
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
    finish(out, n)


def finish(out, n):
    """The pairs that have random generators of their own."""

    # Crowded CRC-16s: every line of both files has the CRC-16 0x5A5A (or 0), each its
    # own CRC-32; 1% of the lines of the second file changed.
    for name, target in (("ONE16", 0x5A5A), ("ZERO16", 0)):
        if not wanted(name):
            continue
        rng = random.Random(16 + target)
        first = [forced(line(rng, "H", i)[:-1], target) for i in range(n)]
        second = list(first)
        for i in rng.sample(range(n), n // 100):
            second[i] = forced(line(rng, "K", i)[:-1], target)
        write(f"{out}/{name}1.TXT", first)
        write(f"{out}/{name}2.TXT", second)

    # The listing's hard cases in one pair (bytes, not text: the line ends vary).
    if not wanted("LONG"):
        return
    rng = random.Random(3)
    ends = [b"\n", b"\r\n", b"\r", b"\x1a", b"\0"]
    lines = []
    for i in range(3000):
        kind = rng.randrange(10)
        if kind == 0:
            body = b"\t".join(rng.choice(WORDS).encode() for _ in range(rng.randrange(1, 12)))
        elif kind == 1 and i % 50 == 0:
            body = (f"long{i} ".encode() + b"x\ty " * rng.randrange(1, 75000))
        elif kind == 2:
            body = b""
        elif kind == 3:
            body = b" " * rng.randrange(1, 40) + b"\tindented \t" + rng.choice(WORDS).encode() + b"   "
        else:
            body = line(rng, "T", i)[:-1].encode()
        lines.append(body + rng.choice(ends))
    changed = list(lines)
    for i in rng.sample(range(3000), 150):
        changed[i] = changed[i].replace(b"a", b"A", 3) if rng.randrange(2) else b"new\tline\n"
    with open(f"{out}/LONG1.TXT", "wb") as f:
        f.write(b"".join(lines))
    with open(f"{out}/LONG2.TXT", "wb") as f:
        f.write(b"".join(changed))

if __name__ == "__main__":
    main()

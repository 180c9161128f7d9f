#!/usr/bin/env python3
"""Fits and plots the size series of size_series.sh.

Usage: plot_series.py SERIES.TSV OUT.SVG
Prints a Markdown table: per pair and tool the seconds at each size, the fit
time = c + a * lines (least squares) with its R^2 and a in nanoseconds per line, and
the local exponent between the two largest sizes (log of the time ratio over log of
the size ratio: 1 is linear, 2 quadratic). A pair left out at some sizes (size_series.sh
SKIP_LARGE) shows "-" there and is fitted on the sizes it has. Writes a log-log plot as SVG
(fcomp solid, GNU diff dashed, one colour per pair), drawn without plotting packages.
"""
import math
import sys
from collections import defaultdict

rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1])][1:]
series = defaultdict(dict)
listing = defaultdict(dict)
for lines, pair, tool, seconds, *out in rows:
    if seconds == "-":
        continue  # left out at this size
    series[(pair, tool)][int(lines)] = max(float(seconds), 1e-4)
    if out:
        listing[(pair, tool)][int(lines)] = int(out[0])
sizes = sorted({int(r[0]) for r in rows})
pairs = list(dict.fromkeys(r[1] for r in rows))


def fit(points):
    if len(points) < 2:
        return math.nan, math.nan, math.nan, math.nan  # nothing to fit
    xs = list(points)
    ys = list(points.values())
    mx, my = sum(xs) / len(xs), sum(ys) / len(ys)
    a = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sum((x - mx) ** 2 for x in xs)
    c = my - a * mx
    ss = sum((y - my) ** 2 for y in ys)
    r2 = 1 - sum((y - c - a * x) ** 2 for x, y in zip(xs, ys)) / ss if ss > 0 else 1.0
    n1, n2 = sorted(points)[-2:]
    local = math.log(points[n2] / points[n1]) / math.log(n2 / n1)
    return a, c, r2, local


print("| pair | tool | " + " | ".join(f"{n:,}" for n in sizes) +
      " | fit c + a*n: a (ns/line), c (s), R^2 | exponent, last step | fcomp / diff at the largest |")
print("|---|---|" + "---|" * len(sizes) + "---|---|---|")
rows_out = []
for pair in pairs:
    for tool in ("fcomp", "diff"):
        pts = series[(pair, tool)]
        a, c, r2, local = fit(pts)
        ratio = ""
        if tool == "fcomp":
            n = max(pts)
            ratio = f"{pts[n] / series[(pair, 'diff')][n]:.3f}"
        print(f"| {pair} | {tool} | " + " | ".join(f"{pts[n]:.4f}" if n in pts else "-" for n in sizes) +
              f" | {a * 1e9:.0f}, {c:.4f}, {r2:.3f} | {local:.2f} | {ratio} |")
        if listing[(pair, tool)]:
            rows_out.append(f"| {pair} | {tool} | " + " | ".join(
                f"{listing[(pair, tool)][n]:,}" if n in listing[(pair, tool)] else "-"
                for n in sizes) + " |")
if rows_out:
    print()
    print("Bytes of each listing:")
    print()
    print("| pair | tool | " + " | ".join(f"{n:,}" for n in sizes) + " |")
    print("|---|---|" + "---|" * len(sizes))
    print("\n".join(rows_out))

W, H, L, R, T, B = 860, 520, 70, 170, 40, 50
lo_t = min(min(p.values()) for p in series.values())
hi_t = max(max(p.values()) for p in series.values())
lx0, lx1 = math.log10(sizes[0]), math.log10(sizes[-1])
ly0, ly1 = math.floor(math.log10(lo_t)), math.ceil(math.log10(hi_t))
X = lambda n: L + (math.log10(n) - lx0) / (lx1 - lx0) * (W - L - R)
Y = lambda t: H - B - (math.log10(t) - ly0) / (ly1 - ly0) * (H - T - B)
colours = ["#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2"]
svg = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{W}" height="{H}" font-family="sans-serif" font-size="12">',
       f'<rect width="{W}" height="{H}" fill="white"/>',
       f'<text x="{W/2 - 180}" y="22" font-size="14">fcomp (solid) and GNU diff (dashed): seconds by lines</text>']
for e in range(ly0, ly1 + 1):
    y = Y(10 ** e)
    svg.append(f'<line x1="{L}" y1="{y}" x2="{W-R}" y2="{y}" stroke="#ddd"/>')
    svg.append(f'<text x="{L-8}" y="{y+4}" text-anchor="end">1e{e} s</text>')
for n in sizes:
    x = X(n)
    svg.append(f'<line x1="{x}" y1="{T}" x2="{x}" y2="{H-B}" stroke="#eee"/>')
    svg.append(f'<text x="{x}" y="{H-B+18}" text-anchor="middle">{n:,}</text>')
svg.append(f'<text x="{(L + W - R)/2}" y="{H-10}" text-anchor="middle">lines per file</text>')
for i, pair in enumerate(pairs):
    c = colours[i % len(colours)]
    for tool, dash in (("fcomp", ""), ("diff", ' stroke-dasharray="5,4"')):
        pts = series[(pair, tool)]
        path = " ".join(f"{X(n):.1f},{Y(pts[n]):.1f}" for n in sizes if n in pts)
        svg.append(f'<polyline points="{path}" fill="none" stroke="{c}" stroke-width="2"{dash}/>')
    y = T + 20 + 22 * i
    svg.append(f'<line x1="{W-R+15}" y1="{y}" x2="{W-R+45}" y2="{y}" stroke="{c}" stroke-width="2"/>')
    svg.append(f'<text x="{W-R+52}" y="{y+4}">{pair}</text>')
svg.append("</svg>")
open(sys.argv[2], "w").write("\n".join(svg) + "\n")

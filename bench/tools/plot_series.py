#!/usr/bin/env python3
"""Fits and plots the size series of size_series.sh.

Usage: plot_series.py SERIES.TSV OUT.SVG
Prints a Markdown table: per pair and tool the seconds at each size and the fit
time = a * lines^b (least squares on the logarithms). Writes a log-log plot as SVG
(fcomp solid, GNU diff dashed, one colour per pair), drawn without plotting packages.
"""
import math
import sys
from collections import defaultdict

rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1])][1:]
series = defaultdict(dict)
for lines, pair, tool, seconds in rows:
    series[(pair, tool)][int(lines)] = max(float(seconds), 1e-4)
sizes = sorted({int(r[0]) for r in rows})
pairs = list(dict.fromkeys(r[1] for r in rows))


def fit(points):
    xs = [math.log(n) for n in points]
    ys = [math.log(t) for t in points.values()]
    mx, my = sum(xs) / len(xs), sum(ys) / len(ys)
    b = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sum((x - mx) ** 2 for x in xs)
    return math.exp(my - b * mx), b


print("| pair | tool | " + " | ".join(f"{n:,}" for n in sizes) + " | fit: exponent b | fcomp / diff at the largest |")
print("|---|---|" + "---|" * len(sizes) + "---|---|")
for pair in pairs:
    for tool in ("fcomp", "diff"):
        pts = series[(pair, tool)]
        a, b = fit(pts)
        ratio = ""
        if tool == "fcomp":
            n = max(pts)
            ratio = f"{pts[n] / series[(pair, 'diff')][n]:.3f}"
        print(f"| {pair} | {tool} | " + " | ".join(f"{pts[n]:.4f}" for n in sizes) + f" | {b:.2f} | {ratio} |")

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

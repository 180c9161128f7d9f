#!/usr/bin/env python3
"""Draws the ratios of against_diff.sh's results.tsv as a bar chart in SVG.

Usage: plot_ratios.py RESULTS.TSV OUT.SVG
One group per pair: fcomp's wall time and peak memory as ratios to GNU diff's in the
same run (1 = diff), drawn without plotting packages.
"""
import sys

rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1])][1:]
data = [(r[0], float(r[4]), float(r[5])) for r in rows if r[1] == "fcomp"]
W, H, L, B, T = 860, 420, 60, 50, 40
top = max(1.0, max(max(t, m) for _, t, m in data)) * 1.1
Y = lambda v: H - B - v / top * (H - B - T)
group = (W - L - 20) / len(data)
svg = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{W}" height="{H}" font-family="sans-serif" font-size="12">',
       f'<rect width="{W}" height="{H}" fill="white"/>',
       f'<text x="{L}" y="22" font-size="14">fcomp / GNU diff in one run: wall time (dark) and peak memory (light); 1 = diff</text>']
step = 0.25 if top < 2 else 0.5
v = 0.0
while v <= top:
    svg.append(f'<line x1="{L}" y1="{Y(v):.1f}" x2="{W-20}" y2="{Y(v):.1f}" stroke="#ddd"/>')
    svg.append(f'<text x="{L-6}" y="{Y(v)+4:.1f}" text-anchor="end">{v:.2f}</text>')
    v += step
svg.append(f'<line x1="{L}" y1="{Y(1):.1f}" x2="{W-20}" y2="{Y(1):.1f}" stroke="#c00" stroke-dasharray="4,3"/>')
for i, (pair, t, m) in enumerate(data):
    x = L + i * group + group * 0.15
    w = group * 0.33
    svg.append(f'<rect x="{x:.1f}" y="{Y(t):.1f}" width="{w:.1f}" height="{Y(0)-Y(t):.1f}" fill="#1f4e99"/>')
    svg.append(f'<rect x="{x+w:.1f}" y="{Y(m):.1f}" width="{w:.1f}" height="{Y(0)-Y(m):.1f}" fill="#8fb3e8"/>')
    svg.append(f'<text x="{x+w:.1f}" y="{Y(t)-4:.1f}" text-anchor="end" font-size="10">{t:.2f}</text>')
    svg.append(f'<text x="{x+w:.1f}" y="{H-B+16}" text-anchor="middle">{pair}</text>')
svg.append("</svg>")
open(sys.argv[2], "w").write("\n".join(svg) + "\n")

#!/usr/bin/env python3
"""Draws rows of a kdsim VCD recording as an SVG picture, with Python alone.

  draw-waveform.py RECORDING.vcd PICTURE.svg 'LABEL=WIRE' ...

A WIRE is a wire's name in the recording (VXI0_ttl1, VXI0_55_strobe0); a
port's pins (VXI0_55_p0) are drawn as one bus with its byte in hexadecimal.
"""
import sys
from xml.sax.saxutils import escape

ROW_HEIGHT, TRACE_HEIGHT, LABEL_WIDTH, PLOT_WIDTH, MARGIN = 34, 18, 250, 760, 12


def read_vcd(path):
    names, changes, time = {}, {}, 0
    with open(path, encoding="ascii") as vcd:
        in_header = True
        for line in vcd:
            words = line.split()
            if not words:
                continue
            if in_header:
                if words[0] == "$var":
                    names[words[3]] = words[4]
                    changes[words[4]] = []
                elif words[0] == "$enddefinitions":
                    in_header = False
                continue
            if words[0].startswith("#"):
                time = int(words[0][1:])
            elif words[0][0] in "01" and words[0][1:] in names:
                changes[names[words[0][1:]]].append((time, int(words[0][0])))
    return changes, time


def bus(changes, prefix):
    """The byte of a port's eight pin wires at each time one of them changes."""
    bits = [changes.get(f"{prefix}_{bit}") for bit in range(8)]
    if any(b is None for b in bits):
        raise SystemExit(f"draw-waveform: no pins {prefix}_0..7 in the recording")
    times = sorted({t for b in bits for t, _ in b})
    levels, values = [0] * 8, []
    for t in times:
        for bit, b in enumerate(bits):
            for when, level in b:
                if when == t:
                    levels[bit] = level
        value = sum(level << bit for bit, level in enumerate(levels))
        if not values or values[-1][1] != value:
            values.append((t, value))
    return values


def main(argv):
    if len(argv) < 4:
        raise SystemExit(__doc__)
    changes, end = read_vcd(argv[1])
    rows = [row.split("=", 1) for row in argv[3:]]
    x = lambda t: LABEL_WIDTH + PLOT_WIDTH * t / max(end, 1)
    height = 2 * MARGIN + ROW_HEIGHT * len(rows) + 24
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{LABEL_WIDTH + PLOT_WIDTH + MARGIN}" height="{height}" '
           'font-family="DejaVu Sans, sans-serif" font-size="12">',
           f'<rect width="100%" height="100%" fill="white"/>']
    for index, (label, name) in enumerate(rows):
        top = MARGIN + index * ROW_HEIGHT
        low, high = top + TRACE_HEIGHT + 4, top + 4
        out.append(f'<text x="{MARGIN}" y="{low - 2}">{escape(label)}</text>')
        if name in changes:
            points, level = [], 0
            for t, new in changes[name]:
                points += [(x(t), low if level == 0 else high), (x(t), low if new == 0 else high)]
                level = new
            points.append((x(end), low if level == 0 else high))
            path = " ".join(f"{px:.1f},{py}" for px, py in [(x(0), low)] + points)
            out.append(f'<polyline points="{path}" fill="none" stroke="#1f5fa8" stroke-width="1.5"/>')
        else:
            values = bus(changes, name) or [(0, 0)]
            for (t, value), following in zip(values, values[1:] + [(end, None)]):
                left, right = x(t), x(following[0])
                out.append(f'<polygon points="{left:.1f},{(low + high) / 2} {left + 3:.1f},{high} {right - 3:.1f},{high} '
                           f'{right:.1f},{(low + high) / 2} {right - 3:.1f},{low} {left + 3:.1f},{low}" '
                           'fill="#e8f0fa" stroke="#1f5fa8" stroke-width="1.2"/>')
                if right - left > 26:
                    out.append(f'<text x="{(left + right) / 2:.1f}" y="{low - 4}" text-anchor="middle">{value:02X}</text>')
    axis = MARGIN + ROW_HEIGHT * len(rows) + 8
    out.append(f'<line x1="{LABEL_WIDTH}" y1="{axis}" x2="{LABEL_WIDTH + PLOT_WIDTH}" y2="{axis}" stroke="#777"/>')
    # A round step: 1, 2 or 5 times a power of ten, some eight ticks.
    step = 1
    while end / step > 8:
        step = step * 5 // 2 if str(step)[0] == "2" else step * 2
    for t in range(0, end + 1, step):
        out.append(f'<line x1="{x(t):.1f}" y1="{axis}" x2="{x(t):.1f}" y2="{axis + 4}" stroke="#777"/>')
        out.append(f'<text x="{x(t):.1f}" y="{axis + 16}" text-anchor="middle" fill="#555">{t} µs</text>')
    out.append("</svg>")
    with open(argv[2], "w", encoding="utf-8") as svg:
        svg.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main(sys.argv)

#!/usr/bin/env python3
"""Letters the greeting of farewell.svg and writes it between the
"greeting begin" and "greeting end" comments there. Run from assets/.

The letters are our own stroke drawings rather than text, so the picture
looks the same whatever fonts the machine has. They sit on a shallow arch
that must stay above y = 80 right of x = 376, where the window shows the
surname.
"""
import math
import re

TEXT = "ДО СВИДАНИЯ!"

# Stroke centre lines on a grid with the cap line at y = 0 and the base line at y = 44.
# Only absolute M, L, C and Q commands, so every number pair is a point.
GLYPHS = {
    "Д": (34, "M 5 44 C 10 30 11 14 12 0 L 28 0 L 28 44 M 0 54 L 0 44 L 34 44 L 34 54"),
    "О": (34, "M 17 0 C 26.4 0 34 9.8 34 22 C 34 34.2 26.4 44 17 44 "
              "C 7.6 44 0 34.2 0 22 C 0 9.8 7.6 0 17 0 Z"),
    "С": (30, "M 30 7 C 26 2 21 0 17 0 C 7.6 0 0 9.8 0 22 C 0 34.2 7.6 44 17 44 C 21 44 26 42 30 37"),
    "В": (30, "M 0 44 L 0 0 L 14 0 C 27 0 27 20 14 20 L 0 20 M 14 20 L 16 20 "
              "C 31 20 31 44 16 44 L 0 44"),
    "И": (30, "M 0 0 L 0 44 L 30 0 L 30 44"),
    "А": (34, "M 0 44 L 17 0 L 34 44 M 7 29 L 27 29"),
    "Н": (30, "M 0 0 L 0 44 M 30 0 L 30 44 M 0 22 L 30 22"),
    "Я": (30, "M 30 44 L 30 0 L 15 0 C 1 0 1 25 15 25 L 30 25 M 17 25 L 1 44"),
    "!": (0, "M 0 0 L 0 29"),
}
SPACE = 12

COLOURS = ["#ff4d4d", "#ff9f1a", "#ffd21a", "#4fd84f", "#33c7ff", "#5c7cff",
           "#b36bff", "#ff5cb0", "#ff4d4d", "#ff9f1a", "#ffd21a"]
OUTLINE = "#ffffff"
OUTLINE_WIDTH = 12
INK_WIDTH = 7.5
GAP = OUTLINE_WIDTH + 2     # between the centre lines of neighbours

SCALE = 0.86
TOP = 16.0                  # cap line of the middle letters
ARCH = 14.0                 # how much lower the outer letters sit
CENTRE_X = 235.0


def num(v):
    s = "%.1f" % v
    return s[:-2] if s.endswith(".0") else s


def place(d, ox, oy):
    def pair(m):
        x, y = float(m.group(1)), float(m.group(2))
        return "%s %s" % (num(ox + x * SCALE), num(oy + y * SCALE))
    return re.sub(r"(-?\d+(?:\.\d+)?) (-?\d+(?:\.\d+)?)", pair, d)


def main():
    # lay the letters out on a straight line first
    items, x = [], 0.0
    for ch in TEXT:
        if ch == " ":
            x += SPACE
            continue
        w, d = GLYPHS[ch]
        items.append((ch, x, w * SCALE, d))
        x += w * SCALE + GAP
    total = x - GAP
    left = CENTRE_X - total / 2
    half = total / 2

    out = []
    colours = iter(COLOURS)
    for ch, gx, w, d in items:
        cx = left + gx + w / 2
        u = (cx - CENTRE_X) / half
        oy = TOP + ARCH * u * u
        angle = math.degrees(math.atan(2 * ARCH * u / half))
        ox = left + gx
        path = place(d, ox, oy)
        colour = next(colours)
        rot = 'transform="rotate(%s %s %s)"' % (num(angle), num(cx), num(oy + 22 * SCALE))
        parts = ['<path stroke="%s" stroke-width="%s" d="%s"/>' % (OUTLINE, OUTLINE_WIDTH, path),
                 '<path stroke="%s" stroke-width="%s" d="%s"/>' % (colour, INK_WIDTH, path)]
        if ch == "!":
            dot_x, dot_y = num(ox), num(oy + 43 * SCALE)
            parts.append('<circle cx="%s" cy="%s" r="%s" fill="%s" stroke="none"/>'
                         % (dot_x, dot_y, num(OUTLINE_WIDTH / 2 + 0.5), OUTLINE))
            parts.append('<circle cx="%s" cy="%s" r="%s" fill="%s" stroke="none"/>'
                         % (dot_x, dot_y, num(INK_WIDTH / 2 + 0.5), colour))
        out.append("    <g %s>\n      %s\n    </g>" % (rot, "\n      ".join(parts)))

    block = ("  <!-- greeting begin -->\n"
             '  <g fill="none" stroke-linecap="round" stroke-linejoin="round">\n'
             + "\n".join(out) + "\n  </g>\n"
             "  <!-- greeting end -->")
    with open("farewell.svg", encoding="utf-8") as f:
        svg = f.read()
    svg = re.sub(r"  <!-- greeting begin -->.*?<!-- greeting end -->", lambda m: block, svg,
                 flags=re.S)
    with open("farewell.svg", "w", encoding="utf-8") as f:
        f.write(svg)


if __name__ == "__main__":
    main()

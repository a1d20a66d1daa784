#!/usr/bin/env python3
"""Generates src/ui/font_data.cpp: the SmallFont, LabelFont and OverlayFont
tables of the station, drawn from one set of stroke skeletons.

Each glyph is a list of polylines on a grid of x 0..4 and y 0..8 (capitals
y 0..6, x-height at y 2, baseline at y 6, descenders to y 8). SmallFont draws
the skeleton one pixel wide; LabelFont scales it to 7 x 9 capitals with a pen
2 wide and 1 high; OverlayFont to 14 x 18 capitals with a pen 3 wide and 2
high. A few glyphs have a second skeleton for the two large fonts, and two
glyphs are fixed bitmaps.

Usage: gen/make_fonts.py > src/ui/font_data.cpp
"""

# code: small skeleton, or (small skeleton, large skeleton)
GLYPHS = {
    ' ': "",
    '!': "2,0 2,4; 2,6 2,6",
    '"': "1,0 1,1; 3,0 3,1",
    '#': "1,0 1,6; 3,0 3,6; 0,2 4,2; 0,4 4,4",
    '$': "4,1 1,1 0,2 1,3 3,3 4,4 3,5 0,5; 2,0 2,6",
    '%': "0,0 1,0 1,1 0,1 0,0; 4,1 0,5; 3,5 4,5 4,6 3,6 3,5",
    '&': "4,6 1,2 1,1 2,0 3,1 3,2 0,4 0,5 1,6 2,6 4,4",
    "'": "2,0 2,2",
    '(': "3,0 1,2 1,4 3,6",
    ')': "1,0 3,2 3,4 1,6",
    '*': "2,1 2,5; 0,2 4,4; 4,2 0,4",
    '+': "2,1 2,5; 0,3 4,3",
    ',': "2,5 2,6 1,7",
    '-': "0,3 4,3",
    '.': "2,5 2,6",
    '/': "0,5 4,1",
    '0': "1,0 3,0 4,1 4,5 3,6 1,6 0,5 0,1 1,0; 1,4 3,2",
    '1': "1,1 2,0 2,6; 1,6 3,6",
    '2': "0,1 1,0 3,0 4,1 4,2 0,6 4,6",
    '3': "0,1 1,0 3,0 4,1 4,2 3,3 2,3; 3,3 4,4 4,5 3,6 1,6 0,5",
    '4': "3,6 3,0 0,4 4,4",
    '5': "4,0 0,0 0,2 3,2 4,3 4,5 3,6 1,6 0,5",
    '6': "3,0 1,0 0,1 0,5 1,6 3,6 4,5 4,4 3,3 0,3",
    '7': "0,0 4,0 4,1 1,4 1,6",
    '8': "1,0 3,0 4,1 4,2 3,3 1,3 0,4 0,5 1,6 3,6 4,5 4,4 3,3; 1,3 0,2 0,1 1,0",
    '9': "4,3 1,3 0,2 0,1 1,0 3,0 4,1 4,5 3,6 1,6",
    ':': "2,1 2,2; 2,4 2,5",
    ';': "2,1 2,2; 2,4 2,5 1,6",
    '<': "3,0 0,3 3,6",
    '=': "0,2 4,2; 0,4 4,4",
    '>': "1,0 4,3 1,6",
    '?': "0,1 1,0 3,0 4,1 4,2 2,3 2,4; 2,6 2,6",
    '@': "3,4 3,2 2,2 1,3 2,4 3,4 4,3 4,1 3,0 1,0 0,1 0,5 1,6 4,6",
    'A': ("0,6 0,1 1,0 3,0 4,1 4,6; 0,3 4,3", "0,6 0,2.5 2,0 4,2.5 4,6; 0,3.75 4,3.75"),
    'B': "0,0 0,6 3,6 4,5 4,4 3,3 0,3; 0,0 3,0 4,1 4,2 3,3",
    'C': "4,1 3,0 1,0 0,1 0,5 1,6 3,6 4,5",
    'D': "0,0 3,0 4,1 4,5 3,6 0,6 0,0",
    'E': "4,0 0,0 0,6 4,6; 0,3 3,3",
    'F': "4,0 0,0 0,6; 0,3 3,3",
    'G': "4,1 3,0 1,0 0,1 0,5 1,6 3,6 4,5 4,3 2,3",
    'H': "0,0 0,6; 4,0 4,6; 0,3 4,3",
    'I': "1,0 3,0; 2,0 2,6; 1,6 3,6",
    'J': "1,0 4,0; 3,0 3,5 2,6 1,6 0,5",
    'K': "0,0 0,6; 4,0 0,4; 1,3 4,6",
    'L': "0,0 0,6 4,6",
    'M': ("0,6 0,0 2,2 4,0 4,6", "0,6 0,0 2,3 4,0 4,6"),
    'N': ("0,6 0,0; 0,1 4,5; 4,0 4,6", "0,6 0,0 4,6 4,0"),
    'O': "1,0 3,0 4,1 4,5 3,6 1,6 0,5 0,1 1,0",
    'P': "0,6 0,0 3,0 4,1 4,2 3,3 0,3",
    'Q': "1,0 3,0 4,1 4,5 3,6 1,6 0,5 0,1 1,0; 2,4 4,6",
    'R': "0,6 0,0 3,0 4,1 4,2 3,3 0,3; 2,3 4,6",
    'S': "4,0 1,0 0,1 0,2 1,3 3,3 4,4 4,5 3,6 0,6",
    'T': "0,0 4,0; 2,0 2,6",
    'U': "0,0 0,5 1,6 3,6 4,5 4,0",
    'V': ("0,0 0,4 2,6 4,4 4,0", "0,0 2,6 4,0"),
    'W': ("0,0 0,6 2,4 4,6 4,0", "0,0 1,6 2,2.5 3,6 4,0"),
    'X': ("0,0 0,1 4,5 4,6; 4,0 4,1 0,5 0,6", "0,0 4,6; 4,0 0,6"),
    'Y': ("0,0 0,1 2,3 2,6; 4,0 4,1 2,3", "0,0 2,3 2,6; 4,0 2,3"),
    'Z': "0,0 4,0 4,1 0,5 0,6 4,6",
    '[': "3,0 1,0 1,6 3,6",
    '\\': "0,1 4,5",
    ']': "1,0 3,0 3,6 1,6",
    '^': "0,2 2,0 4,2",
    '_': "0,7 4,7",
    '`': "1,0 2,1",
    'a': "1,2 3,2 4,3 4,6; 4,4 1,4 0,5 1,6 4,6",
    'b': "0,0 0,6 3,6 4,5 4,3 3,2 0,2",
    'c': "4,2 1,2 0,3 0,5 1,6 4,6",
    'd': "4,0 4,6 1,6 0,5 0,3 1,2 4,2",
    'e': "0,4 4,4 4,3 3,2 1,2 0,3 0,5 1,6 4,6",
    'f': "4,1 3,0 2,0 1,1 1,6; 0,3 3,3",
    'g': "4,2 1,2 0,3 0,5 1,6 4,6; 4,2 4,7 3,8 0,8",
    'h': "0,0 0,6; 0,3 1,2 3,2 4,3 4,6",
    'i': "2,0 2,0; 1,2 2,2 2,6; 1,6 3,6",
    'j': "3,0 3,0; 2,2 3,2 3,7 2,8 1,8 0,7",
    'k': "0,0 0,6; 3,2 0,5; 1,4 3,6",
    'l': "1,0 2,0 2,6; 1,6 3,6",
    'm': "0,6 0,2; 0,3 1,2 2,3 2,6; 2,3 3,2 4,3 4,6",
    'n': "0,6 0,2; 0,3 1,2 3,2 4,3 4,6",
    'o': "1,2 3,2 4,3 4,5 3,6 1,6 0,5 0,3 1,2",
    'p': "0,2 0,8; 0,2 3,2 4,3 4,5 3,6 0,6",
    'q': "4,2 4,8; 4,2 1,2 0,3 0,5 1,6 4,6",
    'r': "0,2 0,6; 0,3 1,2 3,2 4,3",
    's': "4,2 1,2 0,3 1,4 3,4 4,5 3,6 0,6",
    't': "1,0 1,5 2,6 3,6 4,5; 0,2 3,2",
    'u': "0,2 0,5 1,6 3,6 4,5; 4,2 4,6",
    'v': ("0,2 0,4 2,6 4,4 4,2", "0,2 2,6 4,2"),
    'w': ("0,2 0,6 2,4 4,6 4,2", "0,2 1,6 2,3.5 3,6 4,2"),
    'x': "0,2 4,6; 4,2 0,6",
    'y': "0,2 0,5 1,6 4,6; 4,2 4,7 3,8 0,8",
    'z': "0,2 4,2 0,6 4,6",
    '{': "3,0 2,1 2,2 1,3 2,4 2,5 3,6",
    '|': "2,0 2,7",
    '}': "1,0 2,1 2,2 3,3 2,4 2,5 1,6",
    '~': "0,3 1,2 3,4 4,3",
}

# Glyphs fixed as bitmaps: SmallFont "A" and LabelFont "A" (row bytes).
SMALL_FIXED = {'A': [0x70, 0x88, 0x88, 0xF8, 0x88, 0x88, 0x88, 0x00, 0x00]}
LABEL_FIXED = {'A': [0x00, 0x00, 0x08, 0x1C, 0x36, 0x63, 0x63, 0x7F, 0x63, 0x63,
                     0x63, 0x00, 0x00, 0x00]}


def parse(skeleton):
    lines = []
    for part in skeleton.split(';'):
        points = [tuple(float(v) for v in p.split(',')) for p in part.split()]
        if points:
            lines.append(points)
    return lines


def rnd(v):
    return int(v + 0.5) if v >= 0 else -int(-v + 0.5)


class Font:
    def __init__(self, rows, columns, pen_w, pen_h, map_x, map_y):
        self.rows, self.columns = rows, columns
        self.pen_w, self.pen_h = pen_w, pen_h
        self.map_x, self.map_y = map_x, map_y

    def render(self, skeleton):
        grid = [[0] * self.columns for _ in range(self.rows)]

        def stamp(px, py):
            for dy in range(self.pen_h):
                for dx in range(self.pen_w):
                    x, y = px + dx, py + dy
                    if 0 <= x < self.columns and 0 <= y < self.rows:
                        grid[y][x] = 1

        for line in parse(skeleton):
            pts = [(self.map_x(x), self.map_y(y)) for x, y in line]
            if len(pts) == 1:
                pts = pts * 2
            for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
                steps = max(abs(rnd(x1) - rnd(x0)), abs(rnd(y1) - rnd(y0)), 1)
                for i in range(steps + 1):
                    t = i / steps
                    stamp(rnd(x0 + (x1 - x0) * t), rnd(y0 + (y1 - y0) * t))
        return grid


SMALL = Font(9, 8, 1, 1, lambda x: x, lambda y: y)
LABEL = Font(14, 16, 2, 1, lambda x: 1 + x * 5 / 4,
             lambda y: 2 + y * 8 / 6 if y <= 6 else 10 + (y - 6))
OVERLAY = Font(28, 24, 3, 2, lambda x: 2 + x * 11 / 4,
               lambda y: 4 + y * 16 / 6 if y <= 6 else 20 + (y - 6) * 2)


def skeleton_for(ch, large):
    entry = GLYPHS.get(ch, "")
    if isinstance(entry, tuple):
        return entry[1] if large else entry[0]
    return entry


def glyph_bytes(grid, bytes_per_row):
    out = []
    for row in grid:
        value = 0
        for k in range(bytes_per_row * 8):
            if k < len(row) and row[k]:
                value |= 1 << (bytes_per_row * 8 - 1 - k)
        out.extend((value >> (8 * (bytes_per_row - 1 - b))) & 0xFF for b in range(bytes_per_row))
    return out


def header(magic, size, first, last, glyph, row, width, height):
    words = [magic, size, 0, first, last, glyph, row, width, height]
    data = [ord('A'), ord('H')]
    for w in words:
        data.extend([w & 0xFF, w >> 8])
    return data


def table(font, first, count, bytes_per_row, large, fixed, columns_used):
    data = []
    for code in range(first, first + count):
        ch = chr(code)
        if ch in fixed:
            rows = fixed[ch]
            data.extend(rows[i // bytes_per_row] if i % bytes_per_row == 0 else 0
                        for i in range(len(rows) * bytes_per_row))
            continue
        if code < 33 or code > 126:
            data.extend([0] * (font.rows * bytes_per_row))
            continue
        grid = font.render(skeleton_for(ch, large))
        grid = [[v if k < columns_used else 0 for k, v in enumerate(r)] for r in grid]
        data.extend(glyph_bytes(grid, bytes_per_row))
    return data


def emit(name, data):
    print(f"const std::array<uint8_t, {len(data)}> {name}{{{{")
    for i in range(0, len(data), 16):
        print("    " + ", ".join(f"0x{b:02X}" for b in data[i:i + 16]) + ",")
    print("}};\n")


def main():
    small = header(200, 1162, 0, 127, 9, 1, 6, 9) + table(SMALL, 0, 128, 1, False, SMALL_FIXED, 7)
    label = header(223, 2698, 32, 127, 28, 2, 9, 14) + table(LABEL, 32, 96, 2, True, LABEL_FIXED, 9)
    overlay = header(223, 8074, 32, 127, 84, 3, 18, 28) + table(OVERLAY, 32, 96, 3, True, {}, 16)
    assert len(small) == 1172 and len(label) == 2708 and len(overlay) == 8084
    print("// Generated by gen/make_fonts.py; do not edit by hand.")
    print("// SmallFont, LabelFont and OverlayFont: 20-byte header, then the glyphs.")
    print('#include "ui/font_data.h"\n')
    print("namespace ui {\n")
    emit("SmallFont", small)
    emit("LabelFont", label)
    emit("OverlayFont", overlay)
    print("}  // namespace ui")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the support edition's embedded images as C++ sources holding Base64 text:
the logo (600 x 150, 8-bit palette), the application icon (1261 x 1247, 8-bit RGBA) and the icon
at the sizes the windows show when they open (16 and 30), scaled here once rather than at every start."""
import base64
import struct
import sys
import zlib

# 5 x 7 glyphs of the letters the logo needs.
GLYPHS = {
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
}


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, colour_type, rows, palette=None):
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    body = chunk(b"IHDR", header)
    if palette:
        body += chunk(b"PLTE", b"".join(bytes(c[:3]) for c in palette))
        body += chunk(b"tRNS", bytes(c[3] for c in palette))
    raw = b"".join(b"\0" + row for row in rows)
    return b"\x89PNG\r\n\x1a\n" + body + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def in_rounded(x, y, w, h, r):
    cx = min(max(x, r), w - r)
    cy = min(max(y, r), h - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def logo():
    w, h = 600, 150
    palette = [(0, 0, 0, 0), (18, 92, 170, 255), (60, 160, 230, 255), (255, 255, 255, 255), (40, 40, 48, 255)]
    pixels = [[0] * w for _ in range(h)]
    # The mark: a rounded tile with a diagonal band, as the product icon.
    for y in range(15, 135):
        for x in range(20, 140):
            if in_rounded(x - 20, y - 15, 120, 120, 26):
                pixels[y][x] = 2 if abs((x - 20) - (y - 15)) < 16 else 1
    # The name in block letters, 8 pixels a dot.
    dot, x0, y0 = 8, 170, 47
    for i, letter in enumerate("KESTRUNE"):
        for gy, line in enumerate(GLYPHS[letter]):
            for gx, bit in enumerate(line):
                if bit == "1":
                    for y in range(y0 + gy * dot, y0 + gy * dot + dot - 1):
                        for x in range(x0 + (i * 6 + gx) * dot, x0 + (i * 6 + gx) * dot + dot - 1):
                            pixels[y][x] = 1
    return png(w, h, 3, [bytes(row) for row in pixels], palette)


ICON_WIDTH, ICON_HEIGHT = 1261, 1247
FITTED_ICON_SIZES = (16, 30)


def icon_rows():
    w, h = ICON_WIDTH, ICON_HEIGHT
    r = 280
    rows = []
    for y in range(h):
        row = bytearray()
        for x in range(w):
            if not in_rounded(x, y, w, h, r):
                row += b"\0\0\0\0"
                continue
            # A headset: an arc over two ear pads, white on the product blue.
            dx, dy = x - w / 2, y - h / 2 - 40
            d2 = dx * dx + dy * dy
            arc = 330 ** 2 <= d2 <= 390 ** 2 and dy < 60
            pad = (abs(abs(dx) - 360) < 70 and 40 < dy < 300)
            band = abs((x - y * w / h) / w) < 0.1
            if arc or pad:
                row += bytes((255, 255, 255, 255))
            else:
                row += bytes((60, 160, 230, 255) if band else (18, 92, 170, 255))
        rows.append(bytes(row))
    return rows


def box_weights(source, size, index):
    """The source pixels output pixel `index` of `size` covers, each with the share of it covered."""
    start, end = index * source / size, (index + 1) * source / size
    return [(s, min(end, s + 1) - max(start, s)) for s in range(int(start), min(source, int(end) + 1))
            if min(end, s + 1) > max(start, s)]


def fitted(rows, size):
    """The RGBA rows scaled to size x size: each pixel the area average of the source it covers,
    weighted by alpha so that the transparent corners leave no dark rim."""
    columns = [box_weights(ICON_WIDTH, size, x) for x in range(size)]
    out = []
    for oy in range(size):
        lines = box_weights(ICON_HEIGHT, size, oy)
        row = bytearray()
        for ox in range(size):
            sums = [0.0, 0.0, 0.0, 0.0]
            area = 0.0
            for y, wy in lines:
                line = rows[y]
                for x, wx in columns[ox]:
                    weight = wx * wy
                    r, g, b, a = line[4 * x:4 * x + 4]
                    sums[0] += r * a * weight
                    sums[1] += g * a * weight
                    sums[2] += b * a * weight
                    sums[3] += a * weight
                    area += weight
            alpha = sums[3]
            colour = [round(s / alpha) if alpha else 0 for s in sums[:3]]
            row += bytes(colour + [round(alpha / area)])
        out.append(bytes(row))
    return out


def base64_text(data, indent=4):
    text = base64.b64encode(data).decode()
    lines = [text[i:i + 100] for i in range(0, len(text), 100)]
    return "\n".join(" " * indent + '"%s"' % line for line in lines)


def source(name, symbol, data, extra=""):
    return ('// Generated by tools/make_support_images.py.\n#include "%s.h"\n\n'
            "const char %s[] =\n%s;\n%s" % (name, symbol, base64_text(data), extra))


def header(symbol, what, extra=""):
    return ("#pragma once\n\n// %s as Base64 text of a PNG file (support edition only).\n"
            "extern const char %s[];\n%s" % (what, symbol, extra))


FITTED_HEADER = """
struct FittedAppIcon {
    int size;
    const char* base64; // a PNG file of size x size
};
// The icon scaled to the sizes the windows show when they open.
extern const FittedAppIcon kestruneFittedAppIcons[%d];
"""


def fitted_icons_source(rows):
    entries = ",\n".join("    {%d,\n%s}" % (size, base64_text(png(size, size, 6, fitted(rows, size)), 5))
                         for size in FITTED_ICON_SIZES)
    return "\nconst FittedAppIcon kestruneFittedAppIcons[%d] = {\n%s};\n" % (len(FITTED_ICON_SIZES), entries)


def write(folder, name, source_text, header_text):
    with open("%s/%s.cpp" % (folder, name), "w") as f:
        f.write(source_text)
    with open("%s/%s.h" % (folder, name), "w") as f:
        f.write(header_text)


def main(folder):
    write(folder, "kestrune_logo", source("kestrune_logo", "kestruneLogoBase64", logo()),
          header("kestruneLogoBase64", "The logo, 600 x 150"))
    rows = icon_rows()
    write(folder, "kestrune_app_icon",
          source("kestrune_app_icon", "kestruneAppIconBase64", png(ICON_WIDTH, ICON_HEIGHT, 6, rows),
                 fitted_icons_source(rows)),
          header("kestruneAppIconBase64", "The application icon, 1261 x 1247",
                 FITTED_HEADER % len(FITTED_ICON_SIZES)))


if __name__ == "__main__":
    main(sys.argv[1])

#!/usr/bin/env python3
"""Reads a PNG (8-bit RGB or RGBA, unpaletted) and prints what a test asks
about it as JSON; an SVG file is read for the first PNG image embedded in it.

  png_read.py FILE [--near RRGGBB]... [--brightest]

width, height; for each --near colour, how many pixels lie within 45 of it
(the distance of RGB triples); with --brightest, for each column the row of
its brightest pixel. A damaged PNG (signature, chunk CRC, data) exits 1."""
import base64
import json
import re
import struct
import sys
import zlib


def fail(why):
    print(why, file=sys.stderr)
    sys.exit(1)


def png_bytes(path):
    data = open(path, 'rb').read()
    if data.startswith(b'<?xml'):
        m = re.search(rb'href="data:image/png;base64,([A-Za-z0-9+/=]+)"', data)
        if not m:
            fail('no embedded PNG image')
        data = base64.b64decode(m.group(1), validate=True)
    return data


def decode(data):
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        fail('no PNG signature')
    at, chunks = 8, []
    while at < len(data):
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        crc, = struct.unpack('>I', data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) != crc:
            fail('bad CRC in ' + kind.decode('latin-1'))
        chunks.append((kind, body))
        at += 12 + length
    if not chunks or chunks[0][0] != b'IHDR' or chunks[-1][0] != b'IEND':
        fail('IHDR first and IEND last expected')
    width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', chunks[0][1])
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        fail('not 8-bit RGB or RGBA')
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(b''.join(b for k, b in chunks if k == b'IDAT'))
    stride = width * bpp
    if len(raw) != height * (stride + 1):
        fail('image data of the wrong size')
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
            elif kind != 0:
                fail('unknown filter %d' % kind)
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def main():
    args = sys.argv[1:]
    path, near, brightest = args[0], [], False
    i = 1
    while i < len(args):
        if args[i] == '--near':
            near.append(tuple(int(args[i + 1][k:k + 2], 16) for k in (0, 2, 4)))
            i += 2
        elif args[i] == '--brightest':
            brightest = True
            i += 1
        else:
            fail('unknown option ' + args[i])
    width, height, rows = decode(png_bytes(path))
    out = {'width': width, 'height': height, 'near': []}
    for colour in near:
        out['near'].append(sum(1 for row in rows for p in row
                               if sum((p[k] - colour[k]) ** 2 for k in range(3)) <= 45 * 45))
    if brightest:
        out['brightest'] = [max(range(height), key=lambda y: sum(rows[y][x])) for x in range(width)]
    print(json.dumps(out))


main()

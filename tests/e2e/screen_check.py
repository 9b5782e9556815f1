"""Reads pixels of a screenshot for the whole-program tests (8-bit RGB or RGBA PNG, as grim and
weston-screenshooter write them).

  screen_check.py FILE size                         width and height
  screen_check.py FILE pixel X Y                    R G B
  screen_check.py FILE corners                      R G B of the four corners, one line each
  screen_check.py FILE count R G B [X0 Y0 X1 Y1]    pixels within 12 of the colour in the region
  screen_check.py FILE whitebox                     bounding box X0 Y0 X1 Y1 of the pure white pixels

Several commands separated by "/" read the file once and answer one line each.
"""
import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, "unsupported PNG"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = row[i - bpp] if i >= bpp else 0
            up = previous[i]
            corner = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                row[i] = (row[i] + left) & 255
            elif kind == 2:
                row[i] = (row[i] + up) & 255
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[i] = (row[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(row))
        previous = row
    return width, height, bpp, rows


def answer(width, height, bpp, rows, command, *args):
    px = lambda x, y: rows[y][x * bpp:x * bpp + 3]
    if command == "size":
        print(width, height)
    elif command == "pixel":
        print(*px(int(args[0]), int(args[1])))
    elif command == "corners":
        for x, y in ((0, 0), (width - 1, 0), (0, height - 1), (width - 1, height - 1)):
            print(*px(x, y))
    elif command == "count":
        r, g, b = map(int, args[:3])
        x0, y0, x1, y1 = map(int, args[3:7]) if len(args) >= 7 else (0, 0, width, height)
        print(sum(1 for y in range(y0, y1) for x in range(x0, x1)
                  if max(abs(c - w) for c, w in zip(px(x, y), (r, g, b))) <= 12))
    elif command == "whitebox":
        xs, ys = [], []
        for y in range(height):
            row = rows[y]
            for x in range(width):
                if min(row[x * bpp:x * bpp + 3]) >= 252:
                    xs.append(x)
                    ys.append(y)
        print(f"{min(xs)} {min(ys)} {max(xs)} {max(ys)}" if xs else "none")


def main():
    path, *words = sys.argv[1:]
    image = read_png(path)
    command = []
    for word in words + ["/"]:
        if word == "/":
            answer(*image, *command)
            command = []
        else:
            command.append(word)


main()

#!/usr/bin/python3
"""Writes the bitmap files the decoder tests read, and decodes each valid one with an independent
decoder (Pillow, or ImageMagick where Pillow does not read the variant) into a PPM beside it.

Usage: make_bmp_fixtures.py OUTPUT_FOLDER
Writes OUTPUT_FOLDER/<name>.bmp, OUTPUT_FOLDER/<name>.ppm (the reference pixels of valid files) and
OUTPUT_FOLDER/manifest.tsv: name, expected verdict (ok or null), which decoder gave the reference
("twin:<name>" when neither reads the variant: the reference is that of a file with the same pixels
in a form they do read), and who wrote the file ("ours", or "encoder" for files that ImageMagick and
Pillow write, whose bytes may change with their versions).
"""

import io
import os
import struct
import subprocess
import sys

from PIL import Image

WIDTH, HEIGHT = 13, 7  # odd, so that every depth pads its rows


# ---------------------------------------------------------------- pictures

def indices(count, width=WIDTH, height=HEIGHT):
    """A picture of colour-table indices, top row first, using every index below count."""
    return [[(x * 3 + y * 5 + (x * y) % 7) % count for x in range(width)] for y in range(height)]


def colour_table(count):
    """Distinct (red, green, blue) entries."""
    return [((i * 37 + 11) % 256, (i * 91 + 40) % 256, (i * 53 + 17) % 256) for i in range(count)]


def words(bits, width=WIDTH, height=HEIGHT):
    """Raw pixel values of a direct-colour picture, top row first, spread over the whole range."""
    seed = 12345
    rows = []
    for _ in range(height):
        row = []
        for _ in range(width):
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            row.append((seed ^ (seed >> 13)) & ((1 << bits) - 1))
        rows.append(row)
    return rows


# ---------------------------------------------------------------- writers

def stride(width, bits):
    return (width * bits + 31) // 32 * 4


def pack_row(values, bits):
    """One stored row: indices packed high bits first, or little-endian words; padded to 32 bits."""
    out = bytearray()
    if bits <= 8:
        per_byte = 8 // bits
        for i in range(0, len(values), per_byte):
            byte = 0
            for j, v in enumerate(values[i:i + per_byte]):
                byte |= v << (8 - bits * (j + 1))
            out.append(byte)
    else:
        for v in values:
            out += v.to_bytes(bits // 8, "little")
    out += b"\0" * (stride(len(values), bits) - len(out))
    return bytes(out)


def pack_rows(picture, bits, top_down=False):
    rows = picture if top_down else list(reversed(picture))
    return b"".join(pack_row(r, bits) for r in rows)


def info_header(size, width, height, bits, compression=0, colours_used=0, masks=None, image_size=0):
    """A 40-byte header, extended to 52/56/108/124 (masks, colour space) or to OS/2 2.x's 16..64."""
    if size == 16:
        return struct.pack("<IiiHH", 16, width, height, 1, bits)
    head = struct.pack("<IiiHHIIiiII", size, width, height, 1, bits, compression, image_size, 2835, 2835,
                       colours_used, 0)
    if size in (52, 56, 108, 124):
        m = list(masks or (0, 0, 0, 0))
        head += struct.pack("<III", *m[:3])
        if size >= 56:
            head += struct.pack("<I", m[3])
    if size >= 108:
        head += b"sRGB" + b"\0" * 36 + b"\0" * 12  # colour space type, end points, gammas
    if size == 124:
        head += struct.pack("<IIII", 4, 0, 0, 0)  # intent, profile offset and size, reserved
    return head + b"\0" * (size - len(head))


def core_header(width, height, bits):
    return struct.pack("<IHHHH", 12, width, height, 1, bits)


def bmp_file(header, pixels, table=b"", extra=b"", gap=b"", off_bits=None):
    """File header + information header + masks + colour table + gap + pixels."""
    start = 14 + len(header) + len(extra) + len(table) + len(gap)
    if off_bits is None:
        off_bits = start
    body = header + extra + table + gap + pixels
    return b"BM" + struct.pack("<IHHI", 14 + len(body), 0, 0, off_bits) + body


def table_bytes(table, entry_size=4):
    return b"".join(bytes((b, g, r)) + b"\0" * (entry_size - 3) for r, g, b in table)


# ---------------------------------------------------------------- run-length streams

def rle8_stream():
    """Runs, absolute blocks (odd and even), a move within a row, a move up a row, EOL and EOB."""
    s = bytearray()
    s += bytes((4, 1)) + bytes((0, 5, 2, 3, 4, 5, 6, 0)) + bytes((4, 7)) + bytes((0, 0))    # row 0: 4+5+4
    s += bytes((0, 4, 8, 9, 10, 11)) + bytes((0, 2, 2, 0)) + bytes((7, 12)) + bytes((0, 0))  # row 1: 4, move 2, 7
    s += bytes((0, 2, 3, 1))                                             # row 2 from x 3: move to row 3
    s += bytes((10, 13)) + bytes((0, 0))                                 # row 3: 3 skipped, 10
    s += bytes((13, 14)) + bytes((0, 0))                                 # row 4
    s += bytes((6, 15)) + bytes((0, 1))                                  # row 5: 6, then end of bitmap
    return bytes(s) + b"\0\0"  # padding after the end, as encoders write it to a word boundary


def rle4_stream():
    """As rle8_stream, with nibble pairs and an absolute block of an odd count of nibbles."""
    s = bytearray()
    s += bytes((4, 0x12)) + bytes((0, 5, 0x34, 0x56, 0x70, 0)) + bytes((4, 0x89)) + bytes((0, 0))
    s += bytes((0, 3, 0xAB, 0xC0)) + bytes((0, 2, 3, 0)) + bytes((7, 0xDE)) + bytes((0, 0))
    s += bytes((0, 2, 3, 1))
    s += bytes((10, 0xF1)) + bytes((0, 0))
    s += bytes((13, 0x23)) + bytes((0, 0))
    s += bytes((5, 0x45)) + bytes((0, 1))
    return bytes(s) + b"\0\0"


# ---------------------------------------------------------------- the variants

def variants():
    """(name, bytes, oracle) for each valid file; oracle is pillow, magick or twin:<name>."""
    v = []
    pic = {bits: indices(1 << bits) for bits in (1, 2, 4, 8)}
    tab = {bits: colour_table(1 << bits) for bits in (1, 2, 4, 8)}

    for bits in (1, 4, 8):
        v.append((f"os2v1_{bits}bit", bmp_file(core_header(WIDTH, HEIGHT, bits), pack_rows(pic[bits], bits),
                                              table_bytes(tab[bits], 3)), "pillow"))
    v.append(("os2v1_24bit", bmp_file(core_header(WIDTH, HEIGHT, 24), pack_rows(words(24), 24)), "pillow"))
    for bits in (1, 4, 8):
        v.append((f"os2v2_64_{bits}bit", bmp_file(info_header(64, WIDTH, HEIGHT, bits), pack_rows(pic[bits], bits),
                                                  table_bytes(tab[bits])), "pillow"))
    v.append(("os2v2_16_8bit", bmp_file(info_header(16, WIDTH, HEIGHT, 8), pack_rows(pic[8], 8),
                                        table_bytes(tab[8])), "twin:os2v2_64_8bit"))
    v.append(("os2v2_16_24bit", bmp_file(info_header(16, WIDTH, HEIGHT, 24), pack_rows(words(24), 24)),
              "twin:info_24bit"))
    v.append(("os2v2_64_rle8", bmp_file(info_header(64, WIDTH, HEIGHT - 1, 8, 1, image_size=len(rle8_stream())), rle8_stream(), table_bytes(tab[8])),
              "twin:info_rle8"))

    for bits in (1, 4, 8):
        v.append((f"info_{bits}bit", bmp_file(info_header(40, WIDTH, HEIGHT, bits), pack_rows(pic[bits], bits),
                                              table_bytes(tab[bits])), "pillow"))
        v.append((f"info_{bits}bit_topdown", bmp_file(info_header(40, WIDTH, -HEIGHT, bits),
                                                      pack_rows(pic[bits], bits, top_down=True),
                                                      table_bytes(tab[bits])), "pillow"))
    # 2 bits: neither reference decoder reads it; the same indices at 4 bits are its twin.
    v.append(("info_2bit_indices_as_4bit", bmp_file(info_header(40, WIDTH, HEIGHT, 4, 0, 4), pack_rows(pic[2], 4),
                                                    table_bytes(tab[2])), "pillow"))
    v.append(("info_2bit", bmp_file(info_header(40, WIDTH, HEIGHT, 2), pack_rows(pic[2], 2), table_bytes(tab[2])),
              "twin:info_2bit_indices_as_4bit"))
    for bits in (16, 24, 32):
        v.append((f"info_{bits}bit", bmp_file(info_header(40, WIDTH, HEIGHT, bits), pack_rows(words(bits), bits)),
                  "pillow"))
    v.append(("info_24bit_topdown", bmp_file(info_header(40, WIDTH, -HEIGHT, 24),
                                             pack_rows(words(24), 24, top_down=True)), "pillow"))
    v.append(("info_32bit_topdown", bmp_file(info_header(40, WIDTH, -HEIGHT, 32),
                                             pack_rows(words(32), 32, top_down=True)), "pillow"))

    # Colour tables shorter than the depth allows, declared or told by the pixel offset only.
    short = indices(5)
    v.append(("info_8bit_5colours", bmp_file(info_header(40, WIDTH, HEIGHT, 8, 0, 5), pack_rows(short, 8),
                                             table_bytes(colour_table(5))), "pillow"))
    v.append(("info_8bit_table_told_by_offset", bmp_file(info_header(40, WIDTH, HEIGHT, 8, 0, 0), pack_rows(short, 8),
                                                         table_bytes(colour_table(5))), "twin:info_8bit_5colours"))
    v.append(("info_4bit_3colours", bmp_file(info_header(40, WIDTH, HEIGHT, 4, 0, 3), pack_rows(indices(3), 4),
                                             table_bytes(colour_table(3))), "pillow"))
    # bfOffBits honoured: junk between the table and the rows.
    v.append(("info_8bit_gap_before_rows", bmp_file(info_header(40, WIDTH, HEIGHT, 8), pack_rows(pic[8], 8),
                                                    table_bytes(tab[8]), gap=b"\xAA" * 30), "pillow"))
    v.append(("info_24bit_gap_before_rows", bmp_file(info_header(40, WIDTH, HEIGHT, 24), pack_rows(words(24), 24),
                                                     gap=b"\x55" * 6), "pillow"))

    # Run-length encoding with moves, end of line and end of bitmap (undefined pixels read index 0).
    v.append(("info_rle8", bmp_file(info_header(40, WIDTH, HEIGHT - 1, 8, 1, image_size=len(rle8_stream())), rle8_stream(), table_bytes(tab[8])),
              "magick"))
    v.append(("info_rle4", bmp_file(info_header(40, WIDTH, HEIGHT - 1, 4, 2, image_size=len(rle4_stream())), rle4_stream(), table_bytes(tab[4])),
              "magick"))
    v.append(("v5_rle8", bmp_file(info_header(124, WIDTH, HEIGHT - 1, 8, 1, image_size=len(rle8_stream())), rle8_stream(), table_bytes(tab[8])),
              "twin:info_rle8"))

    # Bitfields behind a 40-byte header, inside 52/56/108/124-byte headers, and with alpha.
    masks565 = (0xF800, 0x07E0, 0x001F, 0)
    masks555 = (0x7C00, 0x03E0, 0x001F, 0)
    bgrx = (0x00FF0000, 0x0000FF00, 0x000000FF, 0)
    xbgr = (0xFF000000, 0x00FF0000, 0x0000FF00, 0)
    bgra = (0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
    w16, w32 = pack_rows(words(16), 16), pack_rows(words(32), 32)

    def masks_after(m, count=3):
        return struct.pack("<" + "I" * count, *m[:count])

    v.append(("info_bitfields_565", bmp_file(info_header(40, WIDTH, HEIGHT, 16, 3), w16, extra=masks_after(masks565)),
              "pillow"))
    v.append(("info_bitfields_555", bmp_file(info_header(40, WIDTH, HEIGHT, 16, 3), w16, extra=masks_after(masks555)),
              "pillow"))
    v.append(("info_bitfields_32_bgrx", bmp_file(info_header(40, WIDTH, HEIGHT, 32, 3), w32, extra=masks_after(bgrx)),
              "pillow"))
    v.append(("info_bitfields_32_xbgr", bmp_file(info_header(40, WIDTH, HEIGHT, 32, 3), w32, extra=masks_after(xbgr)),
              "pillow"))
    v.append(("info_alphabitfields_32", bmp_file(info_header(40, WIDTH, HEIGHT, 32, 6), w32,
                                                 extra=masks_after(bgra, 4)), "twin:v4_bitfields_32_bgra"))
    v.append(("v2_bitfields_565", bmp_file(info_header(52, WIDTH, HEIGHT, 16, 3, masks=masks565), w16),
              "twin:info_bitfields_565"))
    v.append(("v3_alphabitfields_565", bmp_file(info_header(56, WIDTH, HEIGHT, 16, 6, masks=masks565), w16),
              "twin:info_bitfields_565"))
    v.append(("v3_bitfields_32_bgra", bmp_file(info_header(56, WIDTH, HEIGHT, 32, 3, masks=bgra), w32),
              "twin:v4_bitfields_32_bgra"))
    v.append(("v4_bitfields_32_bgra", bmp_file(info_header(108, WIDTH, HEIGHT, 32, 3, masks=bgra), w32), "pillow"))
    v.append(("v4_bitfields_565_topdown", bmp_file(info_header(108, WIDTH, -HEIGHT, 16, 3, masks=masks565),
                                                   pack_rows(words(16), 16, top_down=True)), "pillow"))
    v.append(("v5_24bit", bmp_file(info_header(124, WIDTH, HEIGHT, 24), pack_rows(words(24), 24)), "pillow"))
    v.append(("v5_8bit", bmp_file(info_header(124, WIDTH, HEIGHT, 8), pack_rows(pic[8], 8), table_bytes(tab[8])),
              "pillow"))
    v.append(("v5_rgb_32_ignores_masks", bmp_file(info_header(124, WIDTH, HEIGHT, 32, 0, masks=xbgr), w32),
              "twin:info_32bit"))
    # The last row without its padding, as some writers leave it.
    cut = bmp_file(info_header(40, WIDTH, HEIGHT, 24), pack_rows(words(24), 24))
    v.append(("info_24bit_last_row_unpadded", cut[:-(stride(WIDTH, 24) - WIDTH * 3)], "twin:info_24bit"))

    # Pictures big enough that their rows are decoded in bands on several threads at once.
    bw, bh = 611, 233
    big = {bits: indices(1 << bits, bw, bh) for bits in (1, 4, 8)}
    for bits in (1, 4, 8):
        v.append((f"large_{bits}bit", bmp_file(info_header(40, bw, bh, bits), pack_rows(big[bits], bits),
                                               table_bytes(tab[bits])), "pillow"))
    for bits in (16, 24, 32):
        v.append((f"large_{bits}bit", bmp_file(info_header(40, bw, bh, bits), pack_rows(words(bits, bw, bh), bits)),
                  "pillow"))
    v.append(("large_24bit_topdown", bmp_file(info_header(40, bw, -bh, 24),
                                              pack_rows(words(24, bw, bh), 24, top_down=True)), "pillow"))
    v.append(("large_bitfields_565", bmp_file(info_header(40, bw, bh, 16, 3), pack_rows(words(16, bw, bh), 16),
                                              extra=struct.pack("<III", 0xF800, 0x07E0, 0x001F)), "pillow"))
    return v


def sample_picture(colours=None):
    """A picture for other encoders to write: smooth colour, or a few flat colours."""
    image = Image.new("RGB", (29, 17))
    for y in range(17):
        for x in range(29):
            if colours:
                image.putpixel((x, y), colours[(x // 4 + y // 3) % len(colours)])
            else:
                image.putpixel((x, y), ((x * 9) % 256, (y * 15) % 256, ((x + y) * 5) % 256))
    return image


def other_encoders(out):
    """(name, oracle) of files that ImageMagick and Pillow write, as a user's programs would."""
    made = []
    flat = sample_picture([(255, 255, 255), (200, 30, 40), (20, 90, 200), (0, 0, 0), (240, 200, 60)])
    smooth = sample_picture()
    flat.save(os.path.join(out, "_flat.png"))
    smooth.save(os.path.join(out, "_smooth.png"))
    magick = [
        ("magick_bmp3_24bit", "_smooth.png", ["-type", "TrueColor", "BMP3:"]),
        ("magick_bmp3_8bit", "_flat.png", ["-type", "Palette", "BMP3:"]),
        ("magick_bmp3_rle8", "_flat.png", ["-type", "Palette", "-compress", "RLE", "BMP3:"]),
        ("magick_bmp2_8bit", "_flat.png", ["-type", "Palette", "BMP2:"]),
        ("magick_bmp4_32bit_alpha", "_smooth.png", ["-alpha", "set", "-channel", "A", "-evaluate", "set", "50%",
                                                   "+channel", "BMP:"]),
        ("magick_monochrome", "_smooth.png", ["-monochrome", "BMP3:"]),
    ]
    for name, source, options in magick:
        target = options[-1] + os.path.join(out, name + ".bmp")
        subprocess.run(["convert", os.path.join(out, source)] + options[:-1] + [target], check=True)
        made.append((name, "pillow" if "rle" not in name else "magick"))
    flat.convert("P", palette=Image.ADAPTIVE, colors=5).save(os.path.join(out, "pillow_8bit.bmp"))
    flat.convert("1").save(os.path.join(out, "pillow_1bit.bmp"))
    smooth.convert("RGBA").save(os.path.join(out, "pillow_32bit.bmp"))
    made += [("pillow_8bit", "magick"), ("pillow_1bit", "magick"), ("pillow_32bit", "magick")]
    for helper in ("_flat.png", "_smooth.png"):
        os.remove(os.path.join(out, helper))
    return made


def hostile():
    """(name, bytes) of files that must be refused."""
    h = []
    tab = table_bytes(colour_table(256))
    rows8 = pack_rows(indices(256), 8)
    good = bmp_file(info_header(40, WIDTH, HEIGHT, 8), rows8, tab)

    png = io.BytesIO()
    Image.new("RGB", (WIDTH, HEIGHT), (10, 20, 30)).save(png, "PNG")
    h.append(("renamed_png", png.getvalue()))
    h.append(("empty", b""))
    h.append(("magic_only", b"BM"))
    h.append(("truncated_rows", good[:-40]))
    h.append(("colours_used_2e31", bmp_file(info_header(40, WIDTH, HEIGHT, 8, 0, 0x80000000), rows8, tab[:40])))
    h.append(("declared_100000_square", bmp_file(info_header(40, 100000, 100000, 24), pack_rows(words(24), 24))))
    h.append(("declared_100000_square_rle8", bmp_file(info_header(40, 100000, 100000, 8, 1), b"\0\1", tab)))
    h.append(("offset_past_end", bmp_file(info_header(40, WIDTH, HEIGHT, 24), pack_rows(words(24), 24),
                                          off_bits=0x7FFFFFF0)))
    h.append(("header_size_huge", good[:14] + struct.pack("<I", 0xFFFFFFF0) + good[18:]))
    # Rows of 13 pixels are stored in 16 bytes (32 nibbles): runs may reach the padding, not beyond.
    h.append(("rle8_run_past_row", bmp_file(info_header(40, WIDTH, 2, 8, 1), bytes((17, 1, 0, 1)), tab)))
    h.append(("rle8_absolute_past_row", bmp_file(info_header(40, WIDTH, 2, 8, 1),
                                                 bytes((13, 1, 0, 4, 1, 2, 3, 4, 0, 1)), tab)))
    h.append(("rle8_past_image", bmp_file(info_header(40, WIDTH, 2, 8, 1),
                                          bytes((13, 1, 0, 0, 13, 1, 0, 0, 13, 1, 0, 1)), tab)))
    h.append(("rle8_move_past_image", bmp_file(info_header(40, WIDTH, 2, 8, 1), bytes((0, 2, 0, 5, 0, 1)), tab)))
    h.append(("rle4_run_past_row", bmp_file(info_header(40, WIDTH, 2, 4, 2), bytes((17, 0x12, 0, 1)), tab[:64])))
    h.append(("rle8_cut_short", bmp_file(info_header(40, WIDTH, 2, 8, 1), bytes((13, 1, 0, 0, 5)), tab)))
    h.append(("index_beyond_short_table", bmp_file(info_header(40, WIDTH, HEIGHT, 8, 0, 4), rows8, tab[:16])))
    h.append(("rle8_top_down", bmp_file(info_header(40, WIDTH, -2, 8, 1), bytes((13, 1, 0, 0, 13, 1, 0, 1)), tab)))
    h.append(("bitfields_overlapping", bmp_file(info_header(40, WIDTH, HEIGHT, 16, 3), pack_rows(words(16), 16),
                                                extra=struct.pack("<III", 0xFC00, 0x07E0, 0x001F))))
    h.append(("bitfields_with_gap", bmp_file(info_header(40, WIDTH, HEIGHT, 16, 3), pack_rows(words(16), 16),
                                             extra=struct.pack("<III", 0xF001, 0x07E0, 0x001E))))
    h.append(("bitfields_at_24bit", bmp_file(info_header(40, WIDTH, HEIGHT, 24, 3), pack_rows(words(24), 24),
                                             extra=struct.pack("<III", 0xFF0000, 0xFF00, 0xFF))))
    h.append(("depth_3", bmp_file(info_header(40, WIDTH, HEIGHT, 3), rows8, tab)))
    h.append(("width_negative", bmp_file(info_header(40, -WIDTH, HEIGHT, 24), pack_rows(words(24), 24))))
    h.append(("height_zero", bmp_file(info_header(40, WIDTH, 0, 24), b"")))
    h.append(("os2_huffman", bmp_file(info_header(64, WIDTH, HEIGHT, 1, 3), pack_rows(indices(2), 1),
                                      table_bytes(colour_table(2)))))
    return h


# ---------------------------------------------------------------- references

def ppm(width, height, rgb):
    return b"P6\n%d %d\n255\n" % (width, height) + rgb


def reference(path, oracle):
    if oracle == "pillow":
        with Image.open(path) as image:
            rgb = image.convert("RGB")
            return ppm(rgb.width, rgb.height, rgb.tobytes())
    if oracle == "magick":
        return subprocess.run(["convert", path, "-alpha", "off", "-depth", "8", "ppm:-"],
                              check=True, capture_output=True).stdout
    raise ValueError(oracle)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    manifest = []
    valid = variants()
    refs = {}
    for name, data, oracle in valid:
        path = os.path.join(out, name + ".bmp")
        with open(path, "wb") as f:
            f.write(data)
        if not oracle.startswith("twin:"):
            refs[name] = reference(path, oracle)
    for name, data, oracle in valid:
        ref = refs[oracle[5:]] if oracle.startswith("twin:") else refs[name]
        with open(os.path.join(out, name + ".ppm"), "wb") as f:
            f.write(ref)
        manifest.append((name, "ok", oracle, "ours"))
    for name, oracle in other_encoders(out):
        with open(os.path.join(out, name + ".ppm"), "wb") as f:
            f.write(reference(os.path.join(out, name + ".bmp"), oracle))
        manifest.append((name, "ok", oracle, "encoder"))
    for name, data in hostile():
        with open(os.path.join(out, name + ".bmp"), "wb") as f:
            f.write(data)
        manifest.append((name, "null", "none", "ours"))
    with open(os.path.join(out, "manifest.tsv"), "w") as f:
        for row in manifest:
            f.write("\t".join(row) + "\n")


if __name__ == "__main__":
    main()

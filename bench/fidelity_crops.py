#!/usr/bin/python3
"""Enlarged crops of the fidelity benchmark's outputs, side by side: a sky, a dark corner and warm
petals, each from the source, reelsmith-make's default and ordered dithering, FFmpeg's two-pass
palette and pngquant's one table for the clip, four times their size without smoothing.

    bench/fidelity_crops.py WORKDIR OUT.png

WORKDIR is the --workdir of a run of fidelity_bench.py (its sets pan and photos).
"""

import os
import subprocess
import sys

import numpy as np
from PIL import Image, ImageDraw

# (label, set, frame, left, top) of 48 x 36 crops of the 480 x 360 frames
CROPS = [("sky", "pan", 0, 200, 20), ("dark corner", "pan", 0, 0, 318), ("petals", "photos", 3, 236, 150)]
SIZE, SCALE = (48, 36), 4
COLUMNS = [("source", None), ("ours default", "ours-default.avi"), ("ours ordered", "ours-ordered.avi"),
           ("FFmpeg two-pass", "ffmpeg-two-pass.avi"), ("pngquant one table", "pngquant-one-table-q.png")]


def frames_of(workdir, name, output):
    folder = os.path.join(workdir, name)
    if output is None:
        return lambda i: np.asarray(Image.open(os.path.join(folder, "png", f"frame{i:04d}.png")).convert("RGB"))
    path = os.path.join(folder, "out", output)
    if path.endswith(".png"):
        tall = np.asarray(Image.open(path).convert("RGB"))
        return lambda i: tall[i * 360:(i + 1) * 360]
    raw = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         check=True, capture_output=True).stdout
    clip = np.frombuffer(raw, np.uint8).reshape((-1, 360, 480, 3))
    return lambda i: clip[i]


def main():
    workdir, out = sys.argv[1], sys.argv[2]
    tile_w, tile_h, label_h = SIZE[0] * SCALE, SIZE[1] * SCALE, 16
    sheet = Image.new("RGB", (tile_w * len(COLUMNS), (tile_h + label_h) * len(CROPS) + label_h), (255, 255, 255))
    draw = ImageDraw.Draw(sheet)
    for c, (title, _) in enumerate(COLUMNS):
        draw.text((c * tile_w + 4, 2), title, fill=(0, 0, 0))
    for r, (label, name, frame, left, top) in enumerate(CROPS):
        y = label_h + r * (tile_h + label_h)
        draw.text((4, y + 2), f"{label} ({name}, frame {frame})", fill=(0, 0, 0))
        for c, (_, output) in enumerate(COLUMNS):
            picture = frames_of(workdir, name, output)(frame)[top:top + SIZE[1], left:left + SIZE[0]]
            tile = Image.fromarray(np.ascontiguousarray(picture)).resize((tile_w, tile_h), Image.NEAREST)
            sheet.paste(tile, (c * tile_w, y + label_h))
    sheet.save(out, optimize=True)


if __name__ == "__main__":
    main()

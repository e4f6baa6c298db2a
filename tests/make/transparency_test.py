#!/usr/bin/env python3
"""Transparency in reelsmith-make's clips, checked from outside: sources made with ImageMagick, FFmpeg
and Pillow, clips decoded by FFmpeg. Exactly the source's transparent pixels must come out in the key
colour (the first frame's top-left pixel's), and no opaque pixel of any frame may. The sources' masks
are ImageMagick's reading of them; the bitmaps' are the pixels they were written from.

Usage: transparency_test.py REELSMITH_MAKE"""
import os
import struct
import subprocess
import sys
import tempfile

MAKE = sys.argv[1]
W = H = 24
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def run(args, cwd):
    return subprocess.run(args, cwd=cwd, capture_output=True, text=True, timeout=120)


def decoded_frames(clip, cwd):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", clip, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         cwd=cwd, capture_output=True, timeout=120, check=True).stdout
    n = W * H * 3
    return [[raw[f * n + i:f * n + i + 3] for i in range(0, n, 3)] for f in range(len(raw) // n)]


def source_masks(paths, cwd):
    """Each still's transparency (alpha below half), as ImageMagick reads it."""
    masks = []
    for path in paths:
        alpha = subprocess.run(["convert", path, "-alpha", "extract", "-depth", "8", "gray:-"], cwd=cwd,
                               capture_output=True, check=True, timeout=60).stdout
        masks.append([a < 128 for a in alpha])
    return masks


def spinner_frames(cwd):
    """A red arm turning on a clear ground, with a blue hub, four frames."""
    names = []
    for i, angle in enumerate((0, 90, 180, 270)):
        name = "spin%d.png" % i
        subprocess.run(["convert", "-size", "%dx%d" % (W, H), "xc:none", "+antialias", "-fill", "red",
                        "-draw", "polygon 12,12 %s" % arm(angle), "-fill", "blue", "-draw", "rectangle 10,10 13,13",
                        name], cwd=cwd, check=True)
        names.append(name)
    return names


def arm(angle):
    ends = {0: "22,10 22,14", 90: "10,22 14,22", 180: "2,10 2,14", 270: "10,2 14,2"}
    return ends[angle]


def bmp_with_alpha(path, header_bytes, pixels, alpha_mask=0xFF000000):
    """A 32-bit bitmap whose V4 (108) or V5 (124) header gives an alpha mask (none when 0), rows bottom-up."""
    rows = b"".join(b"".join(bytes((b, g, r, a)) for (r, g, b, a) in pixels[y * W:(y + 1) * W])
                    for y in range(H - 1, -1, -1))
    info = struct.pack("<IiiHHIIiiII", header_bytes, W, H, 1, 32, 3, len(rows), 2835, 2835, 0, 0)
    info += struct.pack("<IIII", 0x00FF0000, 0x0000FF00, 0x000000FF, alpha_mask)
    info += b"\0" * (header_bytes - len(info))
    offset = 14 + len(info)
    with open(path, "wb") as out:
        out.write(b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset) + info + rows)


def keyed_clip_matches(name, sources, cwd, masks):
    clip = name + ".avi"
    made = run([MAKE, "-o", clip, *sources], cwd)
    check(made.returncode == 0, "%s: not made: %s" % (name, made.stderr))
    check("warning" not in made.stderr, "%s: warns: %s" % (name, made.stderr))
    frames = decoded_frames(clip, cwd)
    check(len(frames) == len(masks), "%s: %d frames decoded for %d pictures" % (name, len(frames), len(masks)))
    key = frames[0][0]
    for f, (frame, mask) in enumerate(zip(frames, masks)):
        wrong = sum(1 for pixel, clear in zip(frame, mask) if (pixel == key) != clear)
        check(wrong == 0, "%s: frame %d has %d pixels whose transparency differs from the source's" % (name, f, wrong))
    checked = run([MAKE, "--check", clip], cwd)
    check("#%s" % key.hex() in checked.stdout and "shows transparency" in checked.stdout,
          "%s: --check does not name the key: %s" % (name, checked.stdout))
    return key


def main():
    with tempfile.TemporaryDirectory() as cwd:
        frames = spinner_frames(cwd)
        subprocess.run(["convert", "-delay", "10", "-dispose", "background", *frames, "-loop", "0", "spin.gif"],
                       cwd=cwd, check=True)
        subprocess.run(["ffmpeg", "-v", "error", "-framerate", "10", "-i", "spin%d.png", "-pix_fmt", "rgba", "-plays", "0", "-f", "apng",
                        "spin.apng"], cwd=cwd, check=True)
        masks = source_masks(frames, cwd)
        keyed_clip_matches("gif", ["spin.gif"], cwd, masks)
        keyed_clip_matches("apng", ["spin.apng"], cwd, masks)

        # A source that shows the preferred key opaque: the key moves to a colour no opaque pixel has.
        subprocess.run(["convert", "spin0.png", "-fill", "magenta", "-draw", "rectangle 0,20 23,23", "magenta.png"],
                       cwd=cwd, check=True)
        key = keyed_clip_matches("magenta", ["magenta.png"], cwd, source_masks(["magenta.png"], cwd))
        check(key != bytes((255, 0, 255)), "the key is magenta, which an opaque pixel has")

        # 32-bit bitmaps with an alpha mask, V4 and V5 headers.
        pixels = [(200, 30, 30, 255) if 6 <= x < 18 and 6 <= y < 18 else (9, 9, 9, 0 if (x + y) % 3 else 100)
                  for y in range(H) for x in range(W)]
        for size, name in ((108, "v4.bmp"), (124, "v5.bmp")):
            bmp_with_alpha(os.path.join(cwd, name), size, pixels)
            keyed_clip_matches(name[:2], [name], cwd, [[a < 128 for (_, _, _, a) in pixels]])

        # A bitmap whose alpha is opaque everywhere is an opaque picture: the clip of one without an
        # alpha mask, with no warning.
        opaque = [(r, g, b, 255) for (r, g, b, _) in pixels]
        bmp_with_alpha(os.path.join(cwd, "opaque.bmp"), 124, opaque)
        bmp_with_alpha(os.path.join(cwd, "plain.bmp"), 124, opaque, alpha_mask=0)
        made = run([MAKE, "-o", "opaque.avi", "opaque.bmp"], cwd)
        check(made.returncode == 0 and "warning" not in made.stderr, "an opaque alpha: %s" % made.stderr)
        run([MAKE, "-o", "plain.avi", "plain.bmp"], cwd)
        with open(os.path.join(cwd, "opaque.avi"), "rb") as a, open(os.path.join(cwd, "plain.avi"), "rb") as b:
            check(a.read() == b.read(), "an opaque alpha gives another clip than no alpha mask")

        # The first pixel opaque: flattened onto the window colour, with a warning.
        subprocess.run(["convert", "spin0.png", "-fill", "green", "-draw", "point 0,0", "corner.png"], cwd=cwd, check=True)
        made = run([MAKE, "-o", "corner.avi", "corner.png"], cwd)
        check(made.returncode == 0 and "warning" in made.stderr and "top-left pixel is opaque" in made.stderr,
              "an opaque first pixel gives no warning: %s" % made.stderr)
        frame = decoded_frames("corner.avi", cwd)[0]
        check(frame[1] == bytes((255, 255, 255)), "an opaque first pixel: not flattened onto white but %s" % frame[1].hex())

        # --background flattens onto its colour, as #rrggbb and without the #.
        for colour in ("#336699", "336699"):
            made = run([MAKE, "-o", "ground.avi", "--background", colour, "spin.gif"], cwd)
            check(made.returncode == 0 and "warning" not in made.stderr, "--background %s: %s" % (colour, made.stderr))
            frame = decoded_frames("ground.avi", cwd)[0]
            check(frame[0] == bytes((0x33, 0x66, 0x99)), "--background %s: the ground is %s" % (colour, frame[0].hex()))
        bad = run([MAKE, "-o", "bad.avi", "--background", "blue", "spin.gif"], cwd)
        check(bad.returncode != 0 and "#rrggbb" in bad.stderr, "--background blue is taken: %s" % bad.stderr)

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

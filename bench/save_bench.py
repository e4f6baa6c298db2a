#!/usr/bin/python3
"""Save benchmark: reelsmith-make side by side with FFmpeg and a copy floor.

Generates deterministic frame sets, saves each one with reelsmith-make (with the clip's own colour
table and with the fixed one), with FFmpeg's plain 8-bit conversion and with FFmpeg's two-pass palette,
and copies it into an AVI of the same layout with no conversion at all (the floor). Prints, per set, wall time and peak memory (median of several runs) and
the fidelity of every output against its sources, all decoded by FFmpeg; then how time and memory grow
with the frame count. See bench/README.md.
"""

import argparse
import concurrent.futures
import dataclasses
import json
import math
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile

RATE = 10
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
JOBS = len(os.sched_getaffinity(0))
MEASURE = ""  # bench-measure, once the helpers are built
# The cores of the runs on one and on four cores: the first of those this process may use.
CORES = sorted(os.sched_getaffinity(0))
ONE_CORE = str(CORES[0])
FOUR_CORES = ",".join(str(c) for c in CORES[:4])

# Targets of the save, checked in the summary: times as shares of FFmpeg's plain pal8 conversion's.
TARGET_ONE_CORE = 0.5  # reelsmith-make on one core, at most this share of FFmpeg's time
TARGET_ONE_CORE_INDEXED = 0.7  # the same on files of 8 bits or fewer
TARGET_ONE_CORE_FLOOR = 3.0  # reelsmith-make on one core, at most this many times the copy floor's time
TARGET_ALL_CORES = 0.25  # reelsmith-make on every core, at most this share of FFmpeg's time
TARGET_FOUR_CORES = 3.0  # at least this many times as fast on four cores as on one
TARGET_ONE_FRAME_S = 0.015  # one 64 x 48 frame, the whole run
# Peak memory: at most (the workers + 2) frames of 32 bits and this much, beyond the program's own base.
MEMORY_FIXED_KB = 30 * 1024  # the table's choice (6 MB of it the clip's exact colours) and the index

# How ImageMagick writes the lower and higher depths from the 24-bit frames; FFmpeg and ImageMagick
# decode all of these to the same pixels.
DEPTH_OPTIONS = {
    1: ["-dither", "FloydSteinberg", "-colors", "2", "-type", "Palette", "-compress", "None", "BMP3:"],
    4: ["-dither", "FloydSteinberg", "-colors", "16", "-type", "Palette", "-compress", "None", "BMP3:"],
    8: ["-dither", "FloydSteinberg", "-colors", "256", "-type", "Palette", "-compress", "None", "BMP3:"],
    # 8 bits, every file drawing on one table of 256 colours, remapped from the first frame's
    "8-shared": ["-dither", "FloydSteinberg", "-remap", "{palette}", "-type", "Palette", "-compress", "None",
                 "BMP3:"],
    16: ["-define", "bmp:subtype=RGB555", "BMP:"],
    32: ["-alpha", "on", "-define", "bmp:format=bmp4", "BMP:"],
}

# FFmpeg's best palette for this clip form: one palette for the whole clip (the file carries one
# table), no entry kept for transparency, and no dithering, which gave higher PSNR and lower colour
# difference than every dithering mode on these sets.
PALETTEGEN = "palettegen=max_colors=256:reserve_transparent=0:stats_mode=full"
PALETTEUSE = "[0:v][1:v]paletteuse=dither=none"


@dataclasses.dataclass
class FrameSet:
    name: str
    scene: str  # a scene of bench-frames
    width: int
    height: int
    frames: int
    depth: int  # bits per pixel of the source files
    about: str
    form: str = ""  # how ImageMagick writes the files, when not by depth alone (DEPTH_OPTIONS)

    @property
    def true_colour(self):
        return self.depth > 8

    @property
    def fits_table(self):
        """A clip whose colours fit in one table: the clip's own table must reproduce it exactly."""
        return self.scene.startswith("pixelart") or self.scene == "red-blue" or self.form == "8-shared"

    @property
    def packed_bytes(self):
        """Sum of the save's 8-bit frames: header, 256 colours and rows of each."""
        stride = (self.width + 3) // 4 * 4
        return self.frames * (1064 + stride * self.height)


def frame_sets(quick):
    n, hd = (16, 4) if quick else (64, 32)
    return [
        FrameSet("gradient", "gradient", 640, 480, n, 24, "smooth gradient animation"),
        FrameSet("photo", "photo", 640, 480, n, 24, "photograph-like panning scene"),
        FrameSet("red-blue", "red-blue", 640, 480, n, 24, "a red-to-blue gradient of 120 colours, rolling"),
        FrameSet("photo-still", "photo-still", 640, 480, n, 24, "still landscape, a ball rolling over it"),
        FrameSet("pixel-art", "pixelart", 640, 480, n, 24, "flat colours outside any standard table"),
        FrameSet("full-hd", "photo", 1920, 1080, hd, 24, "full-HD panning scene"),
        FrameSet("photo-1bit", "photo", 640, 480, n, 1, "panning scene, 2-colour dithered files"),
        FrameSet("photo-4bit", "photo", 640, 480, n, 4, "panning scene, 16-colour dithered files"),
        FrameSet("photo-8bit", "photo", 640, 480, n, 8, "panning scene, 256 colours per file"),
        FrameSet("photo-8bit-shared", "photo", 640, 480, n, 8, "panning scene, one table of 256 colours",
                 "8-shared"),
        FrameSet("photo-16bit", "photo", 640, 480, n, 16, "panning scene, 5-5-5 bitfield files"),
        FrameSet("photo-32bit", "photo", 640, 480, n, 32, "panning scene, 32-bit files with alpha"),
        FrameSet("pixel-art-8bit", "pixelart-indexed", 640, 480, n, 8, "flat colours, 8-bit indexed files"),
    ]


# Sets on which the dithering modes run too: still areas show flicker, gradients banding.
DITHER_SETS = ("photo-still", "gradient")

SCALING_COUNTS = [16, 64, 256]
SCALING_SIZE = (640, 480)


def log(message):
    print(message, file=sys.stderr, flush=True)


def run(command, **kwargs):
    return subprocess.run(command, check=True, **kwargs)


# ----- measuring a child process ---------------------------------------------------------------


@dataclasses.dataclass
class Sample:
    seconds: float
    peak_kb: int
    ok: bool
    error: str = ""


def measure(command, workdir):
    """Runs one command under bench-measure: wall time from fork to reaping, peak resident memory
    from the child's own rusage."""
    report = os.path.join(workdir, "measure.txt")
    remove_outputs([command])
    # What the command before wrote goes to the disk first, untimed, so that no run waits for another's
    # writes.
    os.sync()
    with tempfile.TemporaryFile(dir=workdir) as errors:
        status = subprocess.run([MEASURE, report] + command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=errors).returncode
        errors.seek(0)
        text = errors.read().decode(errors="replace").strip().splitlines()
    if status != 0:
        return Sample(math.nan, 0, False, "cannot be measured")
    with open(report) as f:
        seconds, peak_kb, code = f.read().split()
    return Sample(float(seconds), int(peak_kb), code == "0", text[-1] if text else f"status {code}")


def remove_outputs(commands):
    """Every run writes a clip of a new name, untimed: a save over an existing clip also syncs it to
    the disk before it replaces the old one, which FFmpeg and the floor never do."""
    for command in commands:
        for before, argument in zip([""] + command, command):
            if argument.endswith(".avi") and before != "-i" and os.path.isfile(argument):
                os.remove(argument)


def measure_all(commands, workdir):
    """Runs a sequence of commands as one step: times add up, the peak is the highest."""
    samples = [measure(c, workdir) for c in commands]
    failed = [s for s in samples if not s.ok]
    return Sample(sum(s.seconds for s in samples), max(s.peak_kb for s in samples), not failed,
                  failed[0].error if failed else "")


@dataclasses.dataclass
class Timing:
    seconds: float = math.nan
    peak_kb: int = 0
    ok: bool = False
    error: str = ""


def median_timing(samples):
    good = [s for s in samples if s.ok]
    if not good:
        return Timing(error=samples[0].error if samples else "not run")
    return Timing(statistics.median(s.seconds for s in good), int(statistics.median(s.peak_kb for s in good)), True)


# ----- the contestants ---------------------------------------------------------------------------


def frame_paths(folder, count):
    return [os.path.join(folder, f"frame{i:04d}.bmp") for i in range(count)]


def contestants(tools, make, folder, count, out):
    """Commands per contestant; each produces out/<key>.avi."""
    pattern = os.path.join(folder, "frame%04d.bmp")
    files = frame_paths(folder, count)
    ffmpeg = ["ffmpeg", "-nostdin", "-v", "error", "-y", "-framerate", str(RATE), "-i", pattern]
    palette = os.path.join(out, "palette.png")
    return {
        "reelsmith": [[make, "-r", str(RATE), "-o", os.path.join(out, "reelsmith.avi")] + files],
        "one-core": [["taskset", "-c", ONE_CORE, make, "-r", str(RATE), "-o", os.path.join(out, "one-core.avi")] + files],
        "four-cores": [["taskset", "-c", FOUR_CORES, make, "-r", str(RATE), "-o", os.path.join(out, "four-cores.avi")]
                       + files],
        "fixed": [[make, "-r", str(RATE), "--colours", "fixed", "-o", os.path.join(out, "fixed.avi")] + files],
        "ordered": [[make, "-r", str(RATE), "--dither", "ordered", "-o", os.path.join(out, "ordered.avi")] + files],
        "diffuse": [[make, "-r", str(RATE), "--dither", "diffuse", "-o", os.path.join(out, "diffuse.avi")] + files],
        "all-256": [[make, "-r", str(RATE), "--static-colours", "off", "-o",
                     os.path.join(out, "all-256.avi")] + files],
        "ffmpeg": [ffmpeg + ["-c:v", "rawvideo", "-pix_fmt", "pal8", os.path.join(out, "ffmpeg.avi")]],
        "two-pass": [
            ffmpeg + ["-vf", PALETTEGEN, "-update", "1", palette],
            ffmpeg + ["-i", palette, "-lavfi", PALETTEUSE, "-c:v", "rawvideo", "-pix_fmt", "pal8",
                      os.path.join(out, "two-pass.avi")],
        ],
        "floor": [[os.path.join(tools, "bench-copy-floor"), os.path.join(out, "floor.avi"), str(RATE)] + files],
        "lookup": [[os.path.join(tools, "bench-copy-floor"), "--lookup", os.path.join(out, "lookup.avi"), str(RATE)]
                   + files],
    }


LABELS = {"reelsmith": "reelsmith-make", "one-core": " on one core", "four-cores": " on four cores",
          "fixed": " --colours fixed", "ordered": " --dither ordered",
          "diffuse": " --dither diffuse", "all-256": " no statics, key",
          "ffmpeg": "ffmpeg pal8", "two-pass": "ffmpeg two-pass", "floor": "copy floor",
          "lookup": "lookup floor"}
ORDER = ("reelsmith", "one-core", "four-cores", "fixed", "ordered", "diffuse", "all-256", "ffmpeg", "two-pass",
         "floor", "lookup")


def time_contestants(commands, keys, runs, workdir):
    """Median of `runs` timed runs per contestant, after one warm-up run each; runs are interleaved
    so that a slow moment of the machine spreads over all of them."""
    samples = {key: [] for key in keys}
    for key in keys:
        measure_all(commands[key], workdir)
    for _ in range(runs):
        for key in keys:
            samples[key].append(measure_all(commands[key], workdir))
    return {key: median_timing(samples[key]) for key in keys}


# ----- frame sets --------------------------------------------------------------------------------


def bmp_depth(path):
    with open(path, "rb") as f:
        head = f.read(30)
    return struct.unpack_from("<H", head, 28)[0] if len(head) == 30 and head[:2] == b"BM" else 0


def generate(tools, frame_set, folder):
    """Writes the set's frames into folder. bench-frames writes 24-bit files (and the 8-bit indexed
    pixel art); ImageMagick turns them into the other depths."""
    if frame_set.scene == "red-blue":
        return draw_red_blue(frame_set, folder)
    converted = frame_set.depth != 24 and not frame_set.scene.endswith("-indexed")
    form = frame_set.form or frame_set.depth
    base = folder + "-24" if converted else folder
    os.makedirs(folder, exist_ok=True)
    os.makedirs(base, exist_ok=True)
    chunks = max(1, min(JOBS, frame_set.frames))
    bounds = [frame_set.frames * i // chunks for i in range(chunks + 1)]
    generator = [os.path.join(tools, "bench-frames"), frame_set.scene, str(frame_set.width), str(frame_set.height),
                 str(frame_set.frames), base]
    with concurrent.futures.ThreadPoolExecutor(JOBS) as pool:
        list(pool.map(lambda i: run(generator + [str(bounds[i]), str(bounds[i + 1])]), range(chunks)))
        if converted:
            *options, prefix = DEPTH_OPTIONS[form]
            if "{palette}" in options:
                palette = os.path.join(base, "palette.png")
                run(["convert", frame_paths(base, 1)[0], "-dither", "None", "-colors", "256", "-unique-colors",
                     palette])
                options = [palette if o == "{palette}" else o for o in options]
            names = [os.path.basename(p) for p in frame_paths(base, frame_set.frames)]
            list(pool.map(lambda n: run(["convert", os.path.join(base, n)] + options + [prefix + os.path.join(folder, n)]),
                          names))
            shutil.rmtree(base)
    depths = {bmp_depth(p) for p in frame_paths(folder, frame_set.frames)}
    if depths != {frame_set.depth}:
        raise SystemExit(f"{frame_set.name}: the files came out at depths {sorted(depths)}, not {frame_set.depth}")


def draw_red_blue(frame_set, folder):
    """A vertical red-to-blue gradient of 120 rows of colour, stretched to the frame and rolled down
    a little every frame: a clip of few colours, where a fixed table shows bands."""
    os.makedirs(folder, exist_ok=True)
    size = f"{frame_set.width}x{frame_set.height}!"
    with concurrent.futures.ThreadPoolExecutor(JOBS) as pool:
        list(pool.map(lambda i, p: run(["convert", "-size", f"{frame_set.width}x120", "gradient:red-blue", "-sample", size,
                                     "-roll", f"+0+{4 * i}", "-type", "TrueColor", "BMP3:" + p]),
                      range(frame_set.frames), frame_paths(folder, frame_set.frames)))


# ----- fidelity ----------------------------------------------------------------------------------


def decode_reference(folder, path):
    run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-framerate", str(RATE), "-i", os.path.join(folder, "frame%04d.bmp"),
         "-f", "rawvideo", "-pix_fmt", "rgb24", path])


def decode_reference_pillow(folder, count, path):
    """The frames as Pillow reads them, or False without Pillow. For 5-bit channels it gives each
    value x 255 / 31, as reelsmith-make's reader does, where FFmpeg (and ImageMagick) repeat the top
    bits below the five (a value of 4 is 32 here, 33 there): a table chosen from one reading is judged
    against that reading."""
    try:
        from PIL import Image
    except ImportError:
        return False
    with open(path, "wb") as out:
        for i in range(count):
            with Image.open(os.path.join(folder, f"frame{i:04d}.bmp")) as image:
                out.write(image.convert("RGB").tobytes())
    return True


def probe(avi):
    """What FFmpeg sees in an output: codec, pixel format, size and frame count of its video stream."""
    result = subprocess.run(["ffprobe", "-v", "error", "-count_packets", "-select_streams", "v",
                             "-show_entries", "stream=codec_name,pix_fmt,width,height,nb_read_packets,r_frame_rate",
                             "-of", "json", avi], capture_output=True, text=True)
    streams = json.loads(result.stdout or "{}").get("streams", [])
    return streams[0] if len(streams) == 1 else None


def check_output(frame_set, avi):
    """Empty when FFmpeg reads the file as the clip it should be, else what is wrong."""
    stream = probe(avi)
    if stream is None:
        return "FFmpeg finds no single video stream"
    expected = {"codec_name": "rawvideo", "pix_fmt": "pal8", "width": frame_set.width, "height": frame_set.height,
                "nb_read_packets": str(frame_set.frames), "r_frame_rate": f"{RATE}/1"}
    wrong = [f"{k} {stream.get(k)} (want {v})" for k, v in expected.items() if stream.get(k) != v]
    return ", ".join(wrong)


def decoder(avi, pixel_format):
    return subprocess.Popen(["ffmpeg", "-nostdin", "-v", "error", "-i", avi, "-fps_mode", "passthrough",
                             "-f", "rawvideo", "-pix_fmt", pixel_format, "-"], stdout=subprocess.PIPE)


def fidelity(tools, frame_set, reference, avi, check_key=False):
    """Fidelity of a decoded output against the reference; with check_key, also the pixels that decode
    to the key's colour (the first frame's top-left pixel's) though their source is another colour."""
    rgb = decoder(avi, "rgb24")
    fd = rgb.stdout.fileno()
    result = subprocess.run([os.path.join(tools, "bench-fidelity"), str(frame_set.width), str(frame_set.height),
                             str(frame_set.frames), reference, f"/dev/fd/{fd}"],
                            pass_fds=(fd,), capture_output=True, text=True)
    rgb.stdout.close()
    rgb.wait()
    values = {k: float(v) for k, v in (pair.split("=") for pair in result.stdout.split())}
    if not check_key:
        values.pop("key_pixels", None)
        values.pop("key_others", None)
    return values


def reference_colours(tools, frame_set, reference):
    """Distinct colours of the source frames."""
    result = subprocess.run([os.path.join(tools, "bench-fidelity"), str(frame_set.width), str(frame_set.height),
                             str(frame_set.frames), reference, reference], capture_output=True, text=True)
    values = dict(pair.split("=") for pair in result.stdout.split())
    return int(float(values.get("distinct", "0")))


# ----- printing ----------------------------------------------------------------------------------


def mb(kb):
    return kb / 1024.0


def fmt(value, form, missing="-"):
    return missing if value is None or (isinstance(value, float) and math.isnan(value)) else format(value, form)


def memory_bound_kb(frame_set, baseline_kb):
    """The most a save of this set may hold at its peak: the program's own base, then (the workers + 2)
    frames of 32 bits and a fixed allowance, whatever the number of frames."""
    frame_kb = 4 * frame_set.width * frame_set.height / 1024.0
    return baseline_kb + (JOBS + 2) * frame_kb + MEMORY_FIXED_KB


def print_set(frame_set, timings, quality, problems, baseline_kb, source_colours):
    sum8 = frame_set.packed_bytes / 1048576.0
    print(f"\n== {frame_set.name}: {frame_set.frames} frames of {frame_set.width} x {frame_set.height}, "
          f"{frame_set.depth}-bit sources ({frame_set.about}); 8-bit frames {sum8:.1f} MB; "
          f"{source_colours} colours")
    print(f"   {'':16} {'time s':>8} {'vs ffmpeg':>9} {'peak MB':>8} {'PSNR dB':>8} {'dE00 mean':>9} {'p99':>6} "
          f"{'exact':>7} {'colours':>7} {'flicker':>7}")
    plain = timings.get("ffmpeg", Timing())
    for key in ORDER:
        t = timings.get(key)
        if t is None:
            continue
        if not t.ok:
            print(f"   {LABELS[key]:16} failed: {t.error}")
            continue
        q = quality.get(key, {})
        speed = plain.seconds / t.seconds if plain.ok and t.seconds > 0 else None
        print(f"   {LABELS[key]:16} {t.seconds:8.3f} {fmt(speed, '8.2f') + 'x':>9} {mb(t.peak_kb):8.1f} "
              f"{fmt(q.get('psnr'), '8.2f'):>8} {fmt(q.get('mean_de'), '9.2f'):>9} {fmt(q.get('p99_de'), '6.2f'):>6} "
              f"{fmt(q.get('exact') * 100 if 'exact' in q else None, '6.2f') + ('%' if 'exact' in q else ''):>7} "
              f"{fmt(q.get('distinct'), '7.0f'):>7} "
              f"{fmt(q.get('flicker') * 100 if 'flicker' in q else None, '6.2f') + ('%' if 'flicker' in q else ''):>7}")
    ours = timings.get("reelsmith")
    if ours and ours.ok:
        print(f"   reelsmith-make peak {mb(ours.peak_kb):.1f} MB, its bound {mb(memory_bound_kb(frame_set, baseline_kb)):.1f}"
              f" MB (its base {mb(baseline_kb):.1f} MB, then {JOBS} + 2 frames of 32 bits and 30 MB)")
    own = quality.get("reelsmith-own-reading")
    if own:
        print(f"   reelsmith-make against the files as Pillow reads them (5-bit channels x 255 / 31, as it reads them"
              f" itself; FFmpeg repeats their top bits): PSNR {fmt(own.get('psnr'), '.2f')} dB, dE00 mean "
              f"{fmt(own.get('mean_de'), '.2f')}, exact {fmt(own.get('exact', 0) * 100, '.2f')}%")
    q = quality.get("reelsmith", {})
    if "key_pixels" in q:
        print(f"   the key's colour: {q['key_pixels']:.0f} pixels, {q['key_others']:.0f} of another colour")
    for key, problem in problems.items():
        print(f"   {LABELS[key]} output: {problem}")


def verdicts(frame_set, timings, quality, baseline_kb):
    """The targets for one set and the gap to the two-pass palette."""
    ours, one, four, plain, floor = (timings.get(k, Timing()) for k in ("reelsmith", "one-core", "four-cores",
                                                                         "ffmpeg", "floor"))
    q_ours, q_two, q_all = (quality.get(k, {}) for k in ("reelsmith", "two-pass", "all-256"))
    row = {"set": frame_set.name, "true_colour": frame_set.true_colour}
    # Each table against the pixels it was chosen from: reelsmith-make's reading of 16-bit files is
    # Pillow's, the two-pass palette's is FFmpeg's own.
    if "reelsmith-own-reading" in quality:
        q_ours = quality["reelsmith-own-reading"]
        row["psnr_reading"] = "own"
    if one.ok and plain.ok:
        row["one_core"] = one.seconds / plain.seconds
    if ours.ok and plain.ok:
        row["all_cores"] = ours.seconds / plain.seconds
    if one.ok and floor.ok:
        row["floor_ratio"] = one.seconds / floor.seconds
    if one.ok and four.ok:
        row["four_cores"] = one.seconds / four.seconds
    if ours.ok:
        row["memory_kb"] = ours.peak_kb
        row["memory_bound_kb"] = memory_bound_kb(frame_set, baseline_kb)
    if "psnr" in q_ours and "psnr" in q_two:
        both_exact = math.isinf(q_ours["psnr"]) and math.isinf(q_two["psnr"])
        row["psnr_vs_two_pass"] = 0.0 if both_exact else q_ours["psnr"] - q_two["psnr"]
        row["de_vs_two_pass"] = q_ours["mean_de"] - q_two["mean_de"]
    if frame_set.fits_table:
        # The all-256 contestant frees the static entries too, which exact indexed sets need.
        exact = q_ours if frame_set.true_colour else q_all
        row["exact"] = exact.get("exact")
    if "key_others" in quality.get("reelsmith", {}):
        row["key_others"] = quality["reelsmith"]["key_others"]
    return row


def mark(value, good):
    if value is None:
        return "-"
    return "ok" if good(value) else "MISS"


def print_summary(rows, small):
    print(f"\n== Targets, as shares of FFmpeg's plain pal8 time: one core <= {TARGET_ONE_CORE} (<= "
          f"{TARGET_ONE_CORE_INDEXED} on files of 8 bits or fewer) and <= {TARGET_ONE_CORE_FLOOR}x the copy floor; "
          f"all cores <= {TARGET_ALL_CORES}; four cores >= {TARGET_FOUR_CORES}x as fast as one; on true-colour sets "
          "PSNR at or above FFmpeg's two-pass palette; exact where the colours fit (pixel art; the shared "
          "256-colour set without static colours); no other pixel decodes to the key's colour; peak within "
          "its bound.")
    print(f"   {'set':18} {'one core':>10} {'x floor':>10} {'all cores':>10} {'4 cores':>9} {'vs two-pass dB':>15} "
          f"{'dE00':>6} {'exact':>12} {'key others':>11} {'peak MB':>13}")
    for r in rows:
        one, f, every, four, d = (r.get(k) for k in ("one_core", "floor_ratio", "all_cores", "four_cores",
                                                     "psnr_vs_two_pass"))
        exact, key = r.get("exact"), r.get("key_others")
        one_target = TARGET_ONE_CORE if r["true_colour"] else TARGET_ONE_CORE_INDEXED
        psnr_mark = mark(d, lambda v: v >= 0) if r["true_colour"] else ""
        peak = r.get("memory_kb")
        print(f"   {r['set']:18} {fmt(one, '5.2f'):>5} {mark(one, lambda v: v <= one_target):>4} "
              f"{fmt(f, '5.2f'):>5} {mark(f, lambda v: v <= TARGET_ONE_CORE_FLOOR):>4} "
              f"{fmt(every, '5.2f'):>5} {mark(every, lambda v: v <= TARGET_ALL_CORES):>4} "
              f"{fmt(four, '4.1f'):>4} {mark(four, lambda v: v >= TARGET_FOUR_CORES):>4} "
              f"{fmt(d, '+9.2f') + ('*' if r.get('psnr_reading') else ' '):>10} {psnr_mark:>4} "
              f"{fmt(r.get('de_vs_two_pass'), '+6.2f'):>6} "
              f"{fmt(exact * 100 if exact is not None else None, '7.2f'):>7} {mark(exact, lambda v: v == 1.0):>4} "
              f"{fmt(key, '6.0f'):>6} {mark(key, lambda v: v == 0):>4} "
              f"{fmt(mb(peak) if peak else None, '7.1f'):>7} "
              f"{mark(peak, lambda v: v <= r['memory_bound_kb']):>4}")
    if any(r.get("psnr_reading") for r in rows):
        print("   * against the files as each one reads them: reelsmith-make as Pillow does, the two-pass palette as FFmpeg")
    if small.ok:
        print(f"   one frame of 64 x 48: {small.seconds * 1000:.1f} ms "
              f"{mark(small.seconds, lambda v: v <= TARGET_ONE_FRAME_S)}, peak {mb(small.peak_kb):.1f} MB")


# ----- the run -----------------------------------------------------------------------------------


def build_tools(tools):
    log("building the helpers ...")
    run(["cmake", "-S", HERE, "-B", tools, "-DCMAKE_BUILD_TYPE=Release"], stdout=subprocess.DEVNULL)
    run(["cmake", "--build", tools, "-j", str(JOBS)], stdout=subprocess.DEVNULL)


def baseline_memory(make, workdir, runs):
    """Peak memory of reelsmith-make that only prints its help: the program's own base."""
    return median_timing([measure([make, "--help"], workdir) for _ in range(runs)])


def one_small_frame(tools, make, workdir, runs):
    """reelsmith-make saving one 64 x 48 frame: what a save costs beyond its frames."""
    folder = os.path.join(workdir, "small")
    os.makedirs(folder, exist_ok=True)
    run([os.path.join(tools, "bench-frames"), "photo", "64", "48", "1", folder])
    command = [make, "-r", str(RATE), "-o", os.path.join(folder, "out.avi"), os.path.join(folder, "frame0000.bmp")]
    return median_timing([measure(command, workdir) for _ in range(runs)])


def bench_set(args, frame_set, workdir, baseline_kb):
    folder = os.path.join(workdir, frame_set.name)
    out = os.path.join(workdir, frame_set.name + "-out")
    os.makedirs(out, exist_ok=True)
    log(f"{frame_set.name}: generating {frame_set.frames} frames ...")
    generate(args.tools, frame_set, folder)
    commands = contestants(args.tools, args.make, folder, frame_set.frames, out)
    log(f"{frame_set.name}: timing ...")
    # The lookup floor converts 24-bit files only; on other depths it would be the copy floor again.
    timed = (["reelsmith", "one-core", "four-cores", "fixed", "ffmpeg", "floor"] +
             (["lookup"] if frame_set.depth == 24 else []) +
             (["all-256"] if frame_set.depth <= 8 else []) +
             (["ordered", "diffuse"] if frame_set.name in DITHER_SETS else []))
    timings = time_contestants(commands, timed, args.runs, workdir)
    timings["two-pass"] = median_timing([measure_all(commands["two-pass"], workdir)
                                         for _ in range(args.two_pass_runs)])
    log(f"{frame_set.name}: measuring fidelity ...")
    reference = os.path.join(out, "reference.rgb")
    decode_reference(folder, reference)
    quality, problems = {}, {}
    keys = [k for k in ORDER if k not in ("floor",) and k in timings and timings[k].ok]
    keyed = {"reelsmith"}
    with concurrent.futures.ThreadPoolExecutor(len(keys) + 1) as pool:
        colours = pool.submit(reference_colours, args.tools, frame_set, reference)
        checks = dict(zip(keys, pool.map(lambda k: check_output(frame_set, os.path.join(out, k + ".avi")), keys)))
        results = dict(zip(keys, pool.map(lambda k: fidelity(args.tools, frame_set, reference,
                                                             os.path.join(out, k + ".avi"), k in keyed), keys)))
        source_colours = colours.result()
    for key in keys:
        if checks[key]:
            problems[key] = checks[key]
        if results[key].get("frames", 0) != frame_set.frames or results[key].get("extra"):
            problems[key] = (problems.get(key, "") + f" decoded {int(results[key].get('frames', 0))} frames"
                             f"{' and more' if results[key].get('extra') else ''}, want {frame_set.frames}").strip()
        quality[key] = results[key]
    if frame_set.depth == 16 and "reelsmith" in quality:
        own_reading = os.path.join(out, "reference-pillow.rgb")
        if decode_reference_pillow(folder, frame_set.frames, own_reading):
            quality["reelsmith-own-reading"] = fidelity(args.tools, frame_set, own_reading,
                                                        os.path.join(out, "reelsmith.avi"))
    if not args.keep:
        shutil.rmtree(folder)
        shutil.rmtree(out)
    print_set(frame_set, timings, quality, problems, baseline_kb, source_colours)
    sys.stdout.flush()
    return {"set": dataclasses.asdict(frame_set), "timings": {k: dataclasses.asdict(v) for k, v in timings.items()},
            "fidelity": quality, "problems": problems}, verdicts(frame_set, timings, quality, baseline_kb)


def bench_scaling(args, workdir, baseline_kb):
    width, height = SCALING_SIZE
    print(f"\n== Growth with the frame count: photograph-like frames of {width} x {height} from 24-bit files")
    print(f"   {'frames':>6} {'8-bit MB':>8} | {'reelsmith-make s':>16} {'ms/frame':>8} {'peak MB':>8} {'bound MB':>8}"
          f" | {'ffmpeg s':>8} {'peak MB':>8} | {'floor s':>8} {'peak MB':>8}")
    rows = []
    for count in SCALING_COUNTS:
        frame_set = FrameSet(f"scale-{count}", "photo", width, height, count, 24, "")
        folder = os.path.join(workdir, frame_set.name)
        out = folder + "-out"
        os.makedirs(out, exist_ok=True)
        log(f"growth: {count} frames ...")
        generate(args.tools, frame_set, folder)
        commands = contestants(args.tools, args.make, folder, count, out)
        t = time_contestants(commands, ["reelsmith", "ffmpeg", "floor"], args.runs, workdir)
        if not args.keep:
            shutil.rmtree(folder)
            shutil.rmtree(out)
        ours, plain, floor = t["reelsmith"], t["ffmpeg"], t["floor"]
        per_frame = ours.seconds * 1000 / count if ours.ok else None
        print(f"   {count:6d} {frame_set.packed_bytes / 1048576:8.2f} | "
              f"{fmt(ours.seconds if ours.ok else None, '16.3f'):>16} {fmt(per_frame, '8.3f'):>8} "
              f"{fmt(mb(ours.peak_kb) if ours.ok else None, '8.1f'):>8} "
              f"{mb(memory_bound_kb(frame_set, baseline_kb)):8.1f} | "
              f"{fmt(plain.seconds if plain.ok else None, '8.3f'):>8} {fmt(mb(plain.peak_kb), '8.1f'):>8} | "
              f"{fmt(floor.seconds if floor.ok else None, '8.3f'):>8} {fmt(mb(floor.peak_kb), '8.1f'):>8}")
        if not ours.ok:
            print(f"          reelsmith-make failed: {ours.error}")
        sys.stdout.flush()
        rows.append({"frames": count, "timings": {k: dataclasses.asdict(v) for k, v in t.items()}})
    print_growth_fit(rows, FrameSet("", "", width, height, 1, 24, "").packed_bytes)
    return rows


def print_growth_fit(rows, frame_bytes):
    """Cost per added frame and fixed cost, from the smallest and the largest count."""
    first, last = rows[0], rows[-1]
    frames = last["frames"] - first["frames"]
    for key in ("reelsmith", "ffmpeg", "floor"):
        a, b = first["timings"][key], last["timings"][key]
        if not (a["ok"] and b["ok"]):
            continue
        per_frame = (b["seconds"] - a["seconds"]) / frames
        fixed = a["seconds"] - per_frame * first["frames"]
        memory = (b["peak_kb"] - a["peak_kb"]) * 1024.0 / frames
        print(f"   {LABELS[key]:16} {per_frame * 1000:.3f} ms and {memory / 1024:.1f} KB more per frame "
              f"(an 8-bit frame is {frame_bytes / 1024:.1f} KB); fixed cost {fixed:.3f} s")


# ----- cores: the save's speed-up, and the machine's own side by side ---------------------------

CORE_COUNTS = (1, 2, 4, 8)
SIDE_BY_SIDE = (2, 4, 8)
CORES_SET = "photo"
COMPUTE_ROUNDS = "30000000"  # about 0.2 s on one core
MEMCPY_BLOCK_MB, MEMCPY_ROUNDS = "64", "20"


def first_cores(n):
    return ",".join(str(c) for c in CORES[:n])


def spread(samples):
    good = [s.seconds for s in samples if s.ok]
    return (statistics.median(good), min(good), max(good)) if good else (math.nan, math.nan, math.nan)


def measure_together(commands, workdir):
    """Starts every command at once, each under bench-measure; the wall time of each."""
    runs = []
    for i, command in enumerate(commands):
        report = os.path.join(workdir, f"together-{i}.txt")
        runs.append((report, subprocess.Popen([MEASURE, report] + command, stdin=subprocess.DEVNULL,
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)))
    samples = []
    for report, process in runs:
        if process.wait() != 0:
            samples.append(Sample(math.nan, 0, False, "cannot be measured"))
            continue
        with open(report) as f:
            seconds, peak_kb, code = f.read().split()
        samples.append(Sample(float(seconds), int(peak_kb), code == "0"))
    return samples


def bench_cores(args, workdir):
    """The save on 1, 2, 4, 8 and all cores, runs interleaved; then N one-core runs on distinct cores at
    once against one alone, for the save, a compute loop and a memcpy loop, so that what the machine
    itself costs when its cores work together is measured."""
    frame_set = next(s for s in frame_sets(args.quick) if s.name == CORES_SET)
    folder = os.path.join(workdir, "cores-" + frame_set.name)
    out = folder + "-out"
    os.makedirs(out, exist_ok=True)
    log(f"cores: generating {frame_set.frames} frames ...")
    generate(args.tools, frame_set, folder)
    files = frame_paths(folder, frame_set.frames)

    def save(cores, name):
        return ["taskset", "-c", cores, args.make, "-r", str(RATE), "-o", os.path.join(out, name + ".avi")] + files

    counts = [n for n in CORE_COUNTS if n < JOBS] + [JOBS]
    log("cores: the save on " + ", ".join(map(str, counts)) + " cores ...")
    samples = {n: [] for n in counts}
    for n in counts:
        measure(save(first_cores(n), f"cores-{n}"), workdir)
    for _ in range(args.runs):
        for n in counts:
            samples[n].append(measure(save(first_cores(n), f"cores-{n}"), workdir))
    print(f"\n== Cores: {frame_set.name}, {frame_set.frames} frames of {frame_set.width} x {frame_set.height}; "
          f"medians of {args.runs} interleaved runs (min-max)")
    one = spread(samples[1])[0]
    print(f"   {'cores':>5} {'s':>7} {'min':>7} {'max':>7} {'speed-up':>9}")
    figures = {"speed-up": {}, "side-by-side": {}}
    for n in counts:
        median, low, high = spread(samples[n])
        print(f"   {n:5d} {median:7.3f} {low:7.3f} {high:7.3f} {one / median:8.2f}x")
        figures["speed-up"][n] = {"median": median, "min": low, "max": high}

    floor = os.path.join(args.tools, "bench-copy-floor")
    loads = {
        "one-core save": lambda k: save(str(CORES[k]), f"alone-{k}"),
        "compute loop": lambda k: ["taskset", "-c", str(CORES[k]), floor, "--compute", COMPUTE_ROUNDS],
        "memcpy 64 MB": lambda k: ["taskset", "-c", str(CORES[k]), floor, "--memcpy", MEMCPY_BLOCK_MB, MEMCPY_ROUNDS],
    }
    together = [n for n in SIDE_BY_SIDE if n <= JOBS]
    log("cores: side by side on " + ", ".join(map(str, together)) + " cores ...")
    print(f"   N one-core runs pinned to distinct cores and started together, each against one alone "
          f"(median time of the N, over {args.runs} rounds):")
    print(f"   {'work':16} {'alone s':>8} " + " ".join(f"{'N=' + str(n):>7}" for n in together))
    for name, command in loads.items():
        alone = [measure(command(0), workdir) for _ in range(args.runs)]
        ratios = []
        for n in together:
            rounds = [statistics.median(s.seconds for s in measure_together([command(k) for k in range(n)], workdir))
                      for _ in range(args.runs)]
            ratios.append(statistics.median(rounds) / spread(alone)[0])
        print(f"   {name:16} {spread(alone)[0]:8.3f} " + " ".join(f"{r:6.2f}x" for r in ratios))
        figures["side-by-side"][name] = {"alone": spread(alone)[0], "ratios": dict(zip(together, ratios))}
    if not args.keep:
        shutil.rmtree(folder)
        shutil.rmtree(out)
    return figures


def describe_machine(args, baseline):
    ffmpeg = subprocess.run(["ffmpeg", "-version"], capture_output=True, text=True).stdout.split("\n")[0]
    revision = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"], capture_output=True,
                              text=True).stdout.strip()
    print(f"Save benchmark ({'quick' if args.quick else 'full'} run): {args.runs} timed runs per contestant after "
          f"a warm-up, medians shown; rate {RATE}; {JOBS} cores")
    # Other work on the machine slows every figure; the load says how much there was.
    print("   load average at the start: " + " / ".join(f"{x:.1f}" for x in os.getloadavg()) + " (1 / 5 / 15 min)")
    print(f"   {ffmpeg}; reelsmith at {revision or 'unknown revision'}")
    if baseline.ok:
        print(f"   reelsmith-make base (its help): {mb(baseline.peak_kb):.1f} MB peak")
    else:
        print(f"   reelsmith-make does not run: {baseline.error}")


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--quick", action="store_true", help="fewer frames and runs, for a short check")
    parser.add_argument("--build", default=os.path.join(ROOT, "build"),
                        help="the project's build folder, holding app/reelsmith-make (default: build)")
    parser.add_argument("--make", help="the reelsmith-make to measure (default: BUILD/app/reelsmith-make)")
    parser.add_argument("--runs", type=int, help="timed runs per contestant (default 5, quick 3)")
    parser.add_argument("--sets", help="comma-separated names of the frame sets to run (default: all)")
    parser.add_argument("--no-growth", action="store_true", help="skip the growth from 16 to 256 frames")
    parser.add_argument("--workdir", help="where the frames and outputs go (default: a fresh temporary folder)")
    parser.add_argument("--keep", action="store_true", help="keep the frames and outputs")
    parser.add_argument("--no-cores", action="store_true",
                        help="skip the speed-up at 2, 4, 8 and all cores and the side-by-side check")
    parser.add_argument("--only-cores", action="store_true",
                        help="only the speed-up at 2, 4, 8 and all cores and the side-by-side check")
    parser.add_argument("--json", help="also write every figure to this file")
    args = parser.parse_args()
    args.make = os.path.abspath(args.make or os.path.join(args.build, "app", "reelsmith-make"))
    args.tools = os.path.join(os.path.abspath(args.build), "bench-tools")
    args.runs = args.runs or (3 if args.quick else 5)
    args.two_pass_runs = 1  # it takes tens of seconds on clips of many colours, and is there for fidelity
    return args


def main():
    args = parse_arguments()
    for tool in ("ffmpeg", "ffprobe", "convert", "cmake"):
        if not shutil.which(tool):
            raise SystemExit(f"save_bench: {tool} is missing (scripts/setup.sh installs it)")
    sets = frame_sets(args.quick)
    if args.sets:
        wanted = args.sets.split(",")
        unknown = set(wanted) - {s.name for s in sets}
        if unknown:
            raise SystemExit(f"save_bench: no frame set named {', '.join(sorted(unknown))}")
        sets = [s for s in sets if s.name in wanted]
    build_tools(args.tools)
    global MEASURE
    MEASURE = os.path.join(args.tools, "bench-measure")
    workdir = args.workdir or tempfile.mkdtemp(prefix="reelsmith-bench-")
    os.makedirs(workdir, exist_ok=True)
    try:
        baseline = baseline_memory(args.make, workdir, args.runs)
        small = one_small_frame(args.tools, args.make, workdir, args.runs)
        describe_machine(args, baseline)
        baseline_kb = baseline.peak_kb if baseline.ok else 0
        report, rows = {"base": dataclasses.asdict(baseline), "one_small_frame": dataclasses.asdict(small),
                        "sets": []}, []
        if args.only_cores:
            sets = []
        for frame_set in sets:
            figures, row = bench_set(args, frame_set, workdir, baseline_kb)
            report["sets"].append(figures)
            rows.append(row)
        if rows:
            print_summary(rows, small)
        if not args.no_cores:
            report["cores"] = bench_cores(args, workdir)
        if not args.no_growth and not args.only_cores:
            report["growth"] = bench_scaling(args, workdir, baseline_kb)
        if args.json:
            with open(args.json, "w") as f:
                json.dump(report, f, indent=1)
    finally:
        if not args.keep and not args.workdir:
            shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()

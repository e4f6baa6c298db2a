#!/usr/bin/python3
"""reelsmith-make's other forms of clip: RLE8 against uncompressed, and frames from a video.

RLE8: the same frame sets saved with and without --rle; time of each (median of several runs), the
size of each clip, and the ratios. Video: a 10-second 640 x 480 MP4 made by FFmpeg becomes a clip with
reelsmith-make, side by side with FFmpeg writing its own pal8 AVI of it. See bench/README.md.
"""

import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

import save_bench
from save_bench import FrameSet, frame_paths, generate, log, measure, median_timing, run

TARGET_RLE_TIME = 1.5  # --rle at most this many times the uncompressed save's time, on drawn art

VIDEO_SECONDS = 10
VIDEO_SIZE = (640, 480)
VIDEO_RATE = 25


# Drawn art first, where RLE8 is meant to pay, then smooth and photographic frames, then noise.
RLE_SETS = ["pixel-art", "pixel-art-8bit", "gradient", "photo", "photo-8bit", "photo-4bit"]


def rle_sets(quick):
    sets = {s.name: s for s in save_bench.frame_sets(quick)}
    n = sets["photo"].frames
    return [sets[name] for name in RLE_SETS] + [
        FrameSet("noise", "photo", 640, 480, n, 24, "random pixels by ImageMagick, every neighbour differs")]


def make_noise(folder, count):
    """Random pixels, so that hardly two neighbours share an index after conversion: where RLE8 grows.
    (Photographs and dithered files keep runs once mapped to the clip's one table.)"""
    def one(i):
        run(["convert", "-size", "640x480", "xc:gray", "-seed", str(i + 1), "+noise", "Random", "-type", "TrueColor",
             "BMP3:" + frame_paths(folder, count)[i]])
    with concurrent.futures.ThreadPoolExecutor(save_bench.JOBS) as pool:
        list(pool.map(one, range(count)))


def timed(commands, runs, workdir):
    """Median timing per command after one warm-up each, the runs interleaved."""
    samples = {key: [] for key in commands}
    for key, command in commands.items():
        measure(command, workdir)
    for _ in range(runs):
        for key, command in commands.items():
            samples[key].append(measure(command, workdir))
    return {key: median_timing(samples[key]) for key in commands}


def bench_rle(args, workdir):
    print("RLE8 against uncompressed, reelsmith-make at rate 10:")
    print(f"{'set':<16} {'plain s':>8} {'--rle s':>8} {'time x':>7} {'plain KB':>9} {'rle KB':>9} {'size':>7} target")
    rows = []
    for frame_set in rle_sets(args.quick):
        log(f"{frame_set.name}: generating {frame_set.frames} frames ...")
        folder = os.path.join(workdir, frame_set.name)
        if frame_set.name == "noise":
            os.makedirs(folder, exist_ok=True)
            make_noise(folder, frame_set.frames)
        else:
            generate(args.tools, frame_set, folder)
        files = frame_paths(folder, frame_set.frames)
        plain, rle = os.path.join(workdir, "plain.avi"), os.path.join(workdir, "rle.avi")
        log(f"{frame_set.name}: timing ...")
        timings = timed({"plain": [args.make, "-r", "10", "-o", plain] + files,
                         "rle": [args.make, "-r", "10", "--rle", "-o", rle] + files}, args.runs, workdir)
        plain_kb, rle_kb = os.path.getsize(plain) / 1024, os.path.getsize(rle) / 1024
        ratio = timings["rle"].seconds / timings["plain"].seconds
        drawn = frame_set.scene.startswith("pixelart")
        verdict = ("ok" if ratio <= TARGET_RLE_TIME else "MISS") if drawn else ""
        print(f"{frame_set.name:<16} {timings['plain'].seconds:8.3f} {timings['rle'].seconds:8.3f} {ratio:7.2f} "
              f"{plain_kb:9.0f} {rle_kb:9.0f} {rle_kb / plain_kb:7.3f} {verdict}", flush=True)
        rows.append((frame_set.name, ratio, rle_kb / plain_kb))
        shutil.rmtree(folder, ignore_errors=True)
    return rows


def bench_video(args, workdir):
    width, height = VIDEO_SIZE
    clip = os.path.join(workdir, "clip.mp4")
    log("video: making a 10-second clip with FFmpeg ...")
    run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
         f"testsrc2=size={width}x{height}:rate={VIDEO_RATE}:duration={VIDEO_SECONDS}",
         "-c:v", "libx264", "-pix_fmt", "yuv420p", clip])
    ours, theirs = os.path.join(workdir, "ours.avi"), os.path.join(workdir, "theirs.avi")
    commands = {
        "reelsmith-make": [args.make, "-o", ours, clip],
        "reelsmith-make --rle": [args.make, "--rle", "-o", ours, clip],
        "reelsmith-make fixed": [args.make, "--colours", "fixed", "-o", ours, clip],
        "ffmpeg pal8": ["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", clip, "-c:v", "rawvideo", "-pix_fmt", "pal8",
                        theirs],
    }
    log("video: timing ...")
    timings = timed(commands, args.runs, workdir)
    print(f"\nA {VIDEO_SECONDS}-second {width} x {height} H.264 clip at {VIDEO_RATE} frames a second into an 8-bit AVI:")
    print(f"{'contestant':<22} {'s':>7} {'peak MB':>8}")
    for key, timing in timings.items():
        shown = f"{timing.seconds:7.3f} {timing.peak_kb / 1024:8.1f}" if timing.ok else f"failed: {timing.error}"
        print(f"{key:<22} {shown}")
    ffmpeg = timings["ffmpeg pal8"]
    for key in ("reelsmith-make", "reelsmith-make fixed"):
        ours = timings[key]
        if ours.ok and ffmpeg.ok:
            verdict = "ok" if ours.seconds < ffmpeg.seconds else "MISS"
            print(f"{key} / ffmpeg: {ours.seconds / ffmpeg.seconds:.2f} {verdict}")


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--quick", action="store_true", help="16 frames a set and 3 runs")
    parser.add_argument("--build", default=os.path.join(save_bench.ROOT, "build"),
                        help="the project's build folder, holding app/reelsmith-make (default: build)")
    parser.add_argument("--runs", type=int, help="timed runs per contestant (default 5, quick 3)")
    parser.add_argument("--only", choices=["rle", "video"], help="run one half only")
    args = parser.parse_args()
    args.make = os.path.abspath(os.path.join(args.build, "app", "reelsmith-make"))
    args.tools = os.path.join(os.path.abspath(args.build), "bench-tools")
    args.runs = args.runs or (3 if args.quick else 5)
    return args


def main():
    args = parse_arguments()
    for tool in ("ffmpeg", "convert", "cmake"):
        if not shutil.which(tool):
            raise SystemExit(f"make_formats_bench: {tool} is missing (scripts/setup.sh installs it)")
    save_bench.build_tools(args.tools)
    save_bench.MEASURE = os.path.join(args.tools, "bench-measure")
    workdir = tempfile.mkdtemp(prefix="reelsmith-formats-")
    try:
        if args.only in (None, "rle"):
            bench_rle(args, workdir)
        if args.only in (None, "video"):
            bench_video(args, workdir)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Fidelity benchmark: what the clips of reelsmith-make look like, beside FFmpeg and pngquant.

Makes photo-like sets from the photographs of Debian's mate-backgrounds package (stills, a pan and a
zoom over one picture), a gradient of some 9,000 colours, video-like frames (a zoom through H.264),
drawn art and the save benchmark's own sets; saves each with reelsmith-make in every dither mode, with
FFmpeg's two-pass palette and with pngquant (one table for the whole clip, and one a frame); and prints
per set and contestant PSNR, SSIM, butteraugli, flicker, exact pixels, pixels of another colour on the
key's colour and the size of the RLE8 clip. See bench/README.md.
"""

import argparse
import concurrent.futures
import dataclasses
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import save_bench  # noqa: E402  (its frame sets and their generator)

JOBS = len(os.sched_getaffinity(0))
RATE = 10
PHOTOS = "/usr/share/backgrounds/mate/nature"
# Photographs of the stills, and four close crops of them (centre, size as a share of the picture).
STILLS = ["Aqua", "Blinds", "Dune", "FreshFlower", "Garden", "GreenMeadow", "LadyBird", "RainDrops", "Storm",
          "TwoWings", "Wood", "YellowFlower"]
CLOSE_CROPS = [("Storm", 0.25, 0.75, 0.3), ("LadyBird", 0.72, 0.35, 0.3), ("TwoWings", 0.5, 0.45, 0.35),
               ("Aqua", 0.55, 0.5, 0.3)]
WIDTH, HEIGHT = 480, 360
PALETTEGEN = "palettegen=max_colors=256:reserve_transparent=0:stats_mode=full"
PALETTEUSE = "[0:v][1:v]paletteuse=dither=none"


def log(message):
    print(message, file=sys.stderr, flush=True)


def run(command, **kwargs):
    return subprocess.run(command, check=True, stdout=subprocess.DEVNULL, **kwargs)


# ----- the sets ------------------------------------------------------------------------------------


@dataclasses.dataclass
class BenchSet:
    name: str
    about: str
    photo_like: bool = False
    fits: bool = False  # the clip's colours fit one table: the default must be exact
    save_bench: str = ""  # a set of the save benchmark, made by its generator
    exact_args: tuple = ()  # reelsmith-make's options under which the set must come out exact


def bench_sets(quick):
    sets = [
        BenchSet("photos", "16 different photographs, 480 x 360", photo_like=True),
        BenchSet("pan", "48 frames panning over a landscape under a storm sky", photo_like=True),
        BenchSet("zoom", "32 frames zooming into a flower", photo_like=True),
        BenchSet("video", "32 frames of a zoom over a garden through H.264", photo_like=True),
        BenchSet("gradient-9k", "32 frames of a rolling gradient of 9,216 colours"),
        BenchSet("drawn", "24 frames of drawn, smoothed shapes and text on flat colour"),
    ]
    for fs in save_bench.frame_sets(True):
        if fs.name == "full-hd" or fs.depth in (1, 4, 32):
            continue
        exact = ()
        if fs.name in ("photo-8bit-shared", "pixel-art-8bit"):
            exact = ("--static-colours", "off", "--keep-key-colour")
        sets.append(BenchSet("sb-" + fs.name, fs.about, photo_like=fs.scene.startswith("photo"),
                             fits=fs.fits_table and not exact, save_bench=fs.name, exact_args=exact))
    if quick:
        sets = [s for s in sets if s.name in ("photos", "pan", "gradient-9k", "drawn", "sb-red-blue")]
    return sets


def photo(name, width=None):
    image = Image.open(os.path.join(PHOTOS, name + ".jpg")).convert("RGB")
    if width:
        image = image.resize((width, round(image.height * width / image.width)), Image.LANCZOS)
    return image


def cover(image, width, height):
    """The picture scaled to cover width x height, its middle cut out."""
    scale = max(width / image.width, height / image.height)
    scaled = image.resize((max(width, round(image.width * scale)), max(height, round(image.height * scale))),
                          Image.LANCZOS)
    left, top = (scaled.width - width) // 2, (scaled.height - height) // 2
    return scaled.crop((left, top, left + width, top + height))


def stills():
    frames = [cover(photo(n), WIDTH, HEIGHT) for n in STILLS]
    for name, cx, cy, share in CLOSE_CROPS:
        image = photo(name)
        w = round(image.width * share)
        h = w * HEIGHT // WIDTH
        left, top = round(image.width * cx - w / 2), round(image.height * cy - h / 2)
        frames.append(image.crop((left, top, left + w, top + h)).resize((WIDTH, HEIGHT), Image.LANCZOS))
    return frames


def pan():
    image = photo("Storm", 1200)
    top = (image.height - HEIGHT) // 2
    return [image.crop((x, top, x + WIDTH, top + HEIGHT)) for x in range(0, 48 * 14, 14)]


def zoom():
    image = photo("YellowFlower", 1600)
    frames = []
    for i in range(32):
        w = 1400 - i * 24
        h = w * HEIGHT // WIDTH
        left, top = (image.width - w) // 2, (image.height - h) // 2
        frames.append(image.crop((left, top, left + w, top + h)).resize((WIDTH, HEIGHT), Image.LANCZOS))
    return frames


def video(folder):
    clip = os.path.join(folder, "clip.mp4")
    run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-loop", "1", "-i", os.path.join(PHOTOS, "Garden.jpg"),
         "-vf", "scale=1280:-2,zoompan=z='1+0.006*on':d=32:s=480x360:fps=25", "-frames:v", "32",
         "-c:v", "libx264", "-crf", "23", "-pix_fmt", "yuv420p", clip])
    pattern = os.path.join(folder, "v%04d.png")
    run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", clip, "-pix_fmt", "rgb24", pattern])
    paths = sorted(glob.glob(os.path.join(folder, "v*.png")))
    frames = [Image.open(p).convert("RGB") for p in paths]
    for p in paths + [clip]:
        os.remove(p)
    return frames


def gradient_9k():
    """Red across (256 levels), green down (36 levels), blue from red: 9,216 colours, rolling."""
    x = np.arange(WIDTH * 2)
    red = np.round(np.abs((x % (2 * WIDTH)) - WIDTH) * 255 / WIDTH).astype(np.uint8)
    green = (60 + np.round(np.arange(HEIGHT) * 35 / (HEIGHT - 1)) * 4).astype(np.uint8)
    frames = []
    for t in range(32):
        r = np.roll(red, -8 * t)[:WIDTH]
        plane = np.empty((HEIGHT, WIDTH, 3), np.uint8)
        plane[..., 0] = r[None, :]
        plane[..., 1] = green[:, None]
        plane[..., 2] = (255 - r // 2)[None, :]
        frames.append(Image.fromarray(plane))
    return frames


def drawn():
    """Shapes with outlines and text, drawn at four times the size and scaled down, so that their edges
    are smoothed as drawing programs smooth them; they move over a still, flat ground."""
    frames = []
    scale = 4
    for t in range(24):
        image = Image.new("RGB", (WIDTH * scale, HEIGHT * scale), (246, 240, 222))
        draw = ImageDraw.Draw(image)
        draw.rectangle([0, 280 * scale, WIDTH * scale, HEIGHT * scale], fill=(96, 160, 72))
        draw.ellipse([(40 + 6 * t) * scale, 60 * scale, (160 + 6 * t) * scale, 180 * scale], fill=(232, 84, 60),
                     outline=(40, 30, 30), width=3 * scale)
        draw.polygon([((300 - 4 * t) * scale, 250 * scale), ((380 - 4 * t) * scale, 90 * scale),
                      ((460 - 4 * t) * scale, 250 * scale)], fill=(70, 110, 200), outline=(20, 30, 60))
        draw.rounded_rectangle([200 * scale, (200 + 2 * t) * scale, 300 * scale, (260 + 2 * t) * scale],
                               radius=14 * scale, fill=(250, 200, 40), outline=(90, 60, 10), width=2 * scale)
        for k in range(6):
            draw.line([(20 * scale, (300 + 8 * k) * scale), ((460 - 10 * k) * scale, (300 + 8 * k + t) * scale)],
                      fill=(30 + 30 * k, 60, 90), width=2 * scale)
        frames.append(image.resize((WIDTH, HEIGHT), Image.LANCZOS))
    return frames


MAKERS = {"photos": stills, "pan": pan, "zoom": zoom, "gradient-9k": gradient_9k, "drawn": drawn}


def make_sources(bench_set, tools, folder):
    """The set's frames as 24-bit (or, for the save benchmark's sets, their own) bitmaps in folder/bmp,
    and as read by Pillow (the reader's widening of 5-bit channels) in folder/png."""
    bmp, png = os.path.join(folder, "bmp"), os.path.join(folder, "png")
    if os.path.isdir(png) and glob.glob(os.path.join(png, "*.png")):
        return
    os.makedirs(png, exist_ok=True)
    if bench_set.save_bench:
        frame_set = next(fs for fs in save_bench.frame_sets(True) if fs.name == bench_set.save_bench)
        save_bench.generate(tools, frame_set, bmp)
        for path in sorted(glob.glob(os.path.join(bmp, "frame*.bmp"))):
            with Image.open(path) as image:
                image.convert("RGB").save(os.path.join(png, os.path.basename(path)[:-4] + ".png"))
        return
    os.makedirs(bmp, exist_ok=True)
    frames = video(folder) if bench_set.name == "video" else MAKERS[bench_set.name]()
    for i, frame in enumerate(frames):
        frame.save(os.path.join(bmp, f"frame{i:04d}.bmp"))
        frame.save(os.path.join(png, f"frame{i:04d}.png"))


def load_frames(folder):
    return np.stack([np.asarray(Image.open(p).convert("RGB")) for p in sorted(glob.glob(os.path.join(folder, "*.png")))])


def decode_avi(avi, shape):
    raw = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", avi, "-fps_mode", "passthrough", "-f", "rawvideo",
                          "-pix_fmt", "rgb24", "-"], check=True, capture_output=True).stdout
    return np.frombuffer(raw, np.uint8).reshape((-1,) + shape[1:])


# ----- the contestants -----------------------------------------------------------------------------


def ours(make, args, sources, out, shape, rle=False):
    frames = sorted(glob.glob(os.path.join(sources, "bmp", "frame*.bmp")))
    avi = out + ".avi"
    run([make, "-r", str(RATE)] + list(args) + (["--rle"] if rle else []) + ["-o", avi] + frames)
    return avi if rle else decode_avi(avi, shape)


def ffmpeg_two_pass(sources, out, shape):
    pattern = os.path.join(sources, "png", "frame%04d.png")
    palette = out + "-palette.png"
    run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-framerate", str(RATE), "-i", pattern, "-vf", PALETTEGEN,
         "-update", "1", palette])
    avi = out + ".avi"
    run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-framerate", str(RATE), "-i", pattern, "-i", palette,
         "-lavfi", PALETTEUSE, "-c:v", "rawvideo", "-pix_fmt", "pal8", avi])
    return decode_avi(avi, shape)


def pngquant_one_table(sources, out, shape):
    """All frames stacked into one tall picture and quantised as one, then cut apart. Pillow stacks
    them, as `convert f*.png -append` would: ImageMagick's default policy refuses pictures over 16,384
    rows."""
    tall = out + "-tall.png"
    Image.fromarray(load_frames(os.path.join(sources, "png")).reshape((-1,) + shape[2:])).save(tall)
    run(["pngquant", "--nofs", "--force", "--output", out + "-q.png", "256", tall])
    picture = np.asarray(Image.open(out + "-q.png").convert("RGB"))
    return picture.reshape(shape)


def pngquant_per_frame(sources, out, shape):
    frames = []
    for path in sorted(glob.glob(os.path.join(sources, "png", "*.png"))):
        quantised = out + "-" + os.path.basename(path)
        run(["pngquant", "--nofs", "--force", "--output", quantised, "256", path])
        frames.append(np.asarray(Image.open(quantised).convert("RGB")))
    return np.stack(frames)


# ----- the measures --------------------------------------------------------------------------------


def psnr(reference, output):
    mse = np.mean((reference.astype(np.float64) - output.astype(np.float64)) ** 2)
    return float("inf") if mse == 0 else 10 * np.log10(255 * 255 / mse)


def box_mean(plane, size=8):
    c = np.cumsum(np.cumsum(np.pad(plane, ((1, 0), (1, 0))), 0), 1)
    return (c[size:, size:] - c[:-size, size:] - c[size:, :-size] + c[:-size, :-size]) / (size * size)


def ssim(reference, output):
    """Mean SSIM of the luma over 8 x 8 windows, every frame."""
    weights = np.array([0.299, 0.587, 0.114])
    c1, c2 = (0.01 * 255) ** 2, (0.03 * 255) ** 2
    values = []
    for a, b in zip(reference, output):
        x, y = a.astype(np.float64) @ weights, b.astype(np.float64) @ weights
        mx, my = box_mean(x), box_mean(y)
        vx, vy, cxy = box_mean(x * x) - mx * mx, box_mean(y * y) - my * my, box_mean(x * y) - mx * my
        values.append(np.mean((2 * mx * my + c1) * (2 * cxy + c2) / ((mx * mx + my * my + c1) * (vx + vy + c2))))
    return float(np.mean(values))


def flicker(reference, output):
    """The share of pixels unchanged in the source from one frame to the next whose output changes."""
    still = np.all(reference[1:] == reference[:-1], axis=3)
    changed = np.any(output[1:] != output[:-1], axis=3)
    n = still.sum()
    return float((still & changed).sum() / n) if n else 0.0


def key_others(reference, output):
    """Pixels decoded to the key's colour (the output's first top-left pixel) whose source is another."""
    key_out, key_source = output[0, 0, 0], reference[0, 0, 0]
    on_key = np.all(output == key_out, axis=3)
    other = np.any(reference != key_source, axis=3)
    return int((on_key & other).sum())


def butteraugli_frames(count, most):
    step = max(1, count / most)
    return sorted({min(count - 1, int(i * step)) for i in range(min(count, most))})


def butteraugli(reference, output, workdir, pool, most):
    """The 3-norm of butteraugli_main, averaged over up to `most` frames spread through the clip."""
    jobs = []
    for i in butteraugli_frames(len(reference), most):
        a, b = os.path.join(workdir, f"ref{i}.png"), os.path.join(workdir, f"out{i}.png")
        Image.fromarray(reference[i]).save(a)
        Image.fromarray(output[i]).save(b)
        jobs.append(pool.submit(subprocess.run, ["butteraugli_main", a, b], capture_output=True, text=True))
    norms = []
    for job in jobs:
        match = re.search(r"3-norm:\s*([0-9.]+)", job.result().stdout)
        norms.append(float(match.group(1)))
    return float(np.mean(norms))


def measure(reference, output, workdir, pool, most):
    os.makedirs(workdir, exist_ok=True)
    if output.shape != reference.shape:
        return {"error": f"{output.shape[0]} frames of {output.shape[1:]} against {reference.shape[0]}"}
    return {"psnr": psnr(reference, output), "ssim": ssim(reference, output),
            "butteraugli": butteraugli(reference, output, workdir, pool, most),
            "flicker": flicker(reference, output),
            "exact": float(np.mean(np.all(reference == output, axis=3))),
            "key_others": key_others(reference, output)}


# ----- the run -------------------------------------------------------------------------------------


def contestants(args):
    """(name, function of sources, out, shape) in the order printed."""
    ours_modes = [("ours none", ["--dither", "none"]), ("ours ordered", ["--dither", "ordered"]),
                  ("ours diffuse", ["--dither", "diffuse"]), ("ours default", [])]
    for extra in args.extra:
        name, _, options = extra.partition("=")
        ours_modes.append(("ours " + name, options.split()))
    listed = [(n, lambda s, o, sh, a=a: ours(args.make, a, s, o, sh)) for n, a in ours_modes]
    if args.baseline:
        listed.append(("main default", lambda s, o, sh: ours(args.baseline, [], s, o, sh)))
    listed += [("ffmpeg two-pass", ffmpeg_two_pass), ("pngquant one table", pngquant_one_table),
               ("pngquant per frame", pngquant_per_frame)]
    return listed


def bench(bench_set, args, tools, pool):
    folder = os.path.join(args.workdir, bench_set.name)
    make_sources(bench_set, tools, folder)
    reference = load_frames(os.path.join(folder, "png"))
    results = {"about": bench_set.about, "frames": int(reference.shape[0]),
               "colours": int(len(np.unique(reference.reshape(-1, 3) @ np.array([65536, 256, 1])))), "rows": {}}
    out_dir = os.path.join(folder, "out")
    os.makedirs(out_dir, exist_ok=True)
    for name, contestant in contestants(args):
        if args.contestants and name not in args.contestants.split(","):
            continue
        tag = name.replace(" ", "-")
        log(f"{bench_set.name}: {name}")
        output = contestant(folder, os.path.join(out_dir, tag), reference.shape)
        results["rows"][name] = measure(reference, output, os.path.join(out_dir, tag + "-ba"), pool, args.butteraugli_frames)
    if args.contestants:
        return results
    for name, make in [("ours default", args.make)] + ([("main default", args.baseline)] if args.baseline else []):
        avi = ours(make, [], folder, os.path.join(out_dir, name.replace(" ", "-") + "-rle"), reference.shape, rle=True)
        results["rows"][name]["rle_kb"] = os.path.getsize(avi) / 1024
    if bench_set.exact_args:
        output = ours(args.make, bench_set.exact_args, folder, os.path.join(out_dir, "exact"), reference.shape)
        results["exact_with_options"] = float(np.mean(np.all(reference == output, axis=3)))
    if args.crops_frames:
        np.save(os.path.join(out_dir, "reference.npy"), reference)
    return results


def verdicts(name, bench_set, results):
    rows = results["rows"]
    default, lines = rows["ours default"], []

    def check(label, ok, detail):
        lines.append(f"  {'ok  ' if ok else 'MISS'} {label}: {detail}")

    peer = rows["pngquant one table"]
    check("butteraugli vs pngquant one table", default["butteraugli"] <= peer["butteraugli"] + 1e-9,
          f"{default['butteraugli']:.3f} / {peer['butteraugli']:.3f}")
    two = rows["ffmpeg two-pass"]
    check("PSNR vs FFmpeg two-pass", default["psnr"] >= two["psnr"], f"{default['psnr']:.2f} / {two['psnr']:.2f} dB")
    check("no flicker", default["flicker"] == 0, f"{100 * default['flicker']:.3f} %")
    if bench_set.photo_like:
        none = rows["ours none"]["butteraugli"]
        better = [m for m in ("ours ordered", "ours diffuse") if rows[m]["butteraugli"] < none and rows[m]["flicker"] == 0]
        check("a dither beats none without flicker", bool(better),
              ", ".join(f"{m[5:]} {rows[m]['butteraugli']:.3f} ({100 * rows[m]['flicker']:.2f} %)"
                        for m in ("ours ordered", "ours diffuse")) + f" against none {none:.3f}")
    if bench_set.fits:
        check("exact", default["exact"] == 1, f"{100 * default['exact']:.2f} %")
    if bench_set.exact_args:
        check("exact with " + " ".join(bench_set.exact_args), results["exact_with_options"] == 1,
              f"{100 * results['exact_with_options']:.2f} %")
    for mode in ("ours none", "ours ordered", "ours diffuse", "ours default"):
        check(f"key others, {mode[5:]}", rows[mode]["key_others"] == 0, str(rows[mode]["key_others"]))
    if "main default" in rows:
        now, before = default["rle_kb"], rows["main default"]["rle_kb"]
        check("RLE8 within a tenth of main's", now <= 1.1 * before, f"{now:.0f} / {before:.0f} KB")
    return lines


def print_table(all_results):
    print("| Set | Contestant | PSNR dB | SSIM | butteraugli | flicker % | exact % | key others | RLE8 KB |")
    print("|---|---|---|---|---|---|---|---|---|")
    for name, results in all_results.items():
        for contestant, r in results["rows"].items():
            if "error" in r:
                print(f"| {name} | {contestant} | {r['error']} | | | | | | |")
                continue
            rle = f"{r['rle_kb']:.0f}" if "rle_kb" in r else ""
            print(f"| {name} | {contestant} | {r['psnr']:.2f} | {r['ssim']:.4f} | {r['butteraugli']:.3f} | "
                  f"{100 * r['flicker']:.3f} | {100 * r['exact']:.1f} | {r['key_others']} | {rle} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="the project's build folder (reelsmith-make, bench tools)")
    parser.add_argument("--make", help="the reelsmith-make to measure (default: BUILD/app/reelsmith-make)")
    parser.add_argument("--baseline", help="another reelsmith-make to set beside it, e.g. main's (RLE8 sizes too)")
    parser.add_argument("--extra", action="append", default=[], help="NAME=OPTIONS: another mode of ours")
    parser.add_argument("--sets", help="comma-separated set names")
    parser.add_argument("--contestants", help="comma-separated contestants to run alone (no verdicts)")
    parser.add_argument("--quick", action="store_true", help="five sets only")
    parser.add_argument("--butteraugli-frames", type=int, default=8, help="frames of each clip butteraugli scores")
    parser.add_argument("--workdir", help="where the frames and outputs go (kept); default a temporary folder")
    parser.add_argument("--json", help="write every figure to this file")
    parser.add_argument("--crops-frames", action="store_true", help="keep the decoded sources for the crops picture")
    args = parser.parse_args()
    for tool in ("ffmpeg", "convert", "pngquant", "butteraugli_main", "cmake"):
        if not shutil.which(tool):
            raise SystemExit(f"{tool} is missing: scripts/setup.sh bench installs it")
    if not os.path.isdir(PHOTOS):
        raise SystemExit(f"{PHOTOS} is missing: scripts/setup.sh bench installs mate-backgrounds")
    args.make = args.make or os.path.join(args.build, "app", "reelsmith-make")
    tools = os.path.join(args.build, "bench-tools")
    run(["cmake", "-S", HERE, "-B", tools, "-DCMAKE_BUILD_TYPE=Release"])
    run(["cmake", "--build", tools, "-j", str(JOBS)])
    temporary = None
    if not args.workdir:
        temporary = tempfile.TemporaryDirectory(prefix="fidelity-bench-")
        args.workdir = temporary.name
    sets = bench_sets(args.quick)
    if args.sets:
        wanted = args.sets.split(",")
        sets = [s for s in sets if s.name in wanted]
    all_results, lines = {}, []
    with concurrent.futures.ThreadPoolExecutor(JOBS) as pool:
        for bench_set in sets:
            all_results[bench_set.name] = bench(bench_set, args, tools, pool)
            lines.append(f"{bench_set.name} ({bench_set.about}; {all_results[bench_set.name]['colours']} colours):")
            if not args.contestants:
                lines += verdicts(bench_set.name, bench_set, all_results[bench_set.name])
    print_table(all_results)
    print()
    print("\n".join(lines))
    if args.json:
        with open(args.json, "w") as out:
            json.dump(all_results, out, indent=1)


if __name__ == "__main__":
    main()

#!/usr/bin/env bash
# Seeds for the clip reader's fuzzer: small clips from FFmpeg and hand-made RLE8 clips with every code.
# Usage: avi_clip.sh OUTPUT_FOLDER
set -euo pipefail
out=$1
mkdir -p "$out"

for size in 8x6 7x5 32x32; do
  ffmpeg -v error -y -f lavfi -i "testsrc=size=$size:rate=6" -frames 3 -c:v rawvideo -pix_fmt pal8 \
    "$out/ffmpeg-pal8-$size.avi"
done

/usr/bin/python3 - "$out" <<'PY'
import struct, sys

def chunk(cid, body):
    pad = b"\0" if len(body) % 2 else b""
    return cid + struct.pack("<I", len(body)) + body + pad

def clip(width, height, compression, frames, rate=6, index=False):
    avih = struct.pack("<14I", 1000000 // rate if rate else 0, 0, 0, 0x10, len(frames), 0, 1, 0, width, abs(height),
                       0, 0, 0, 0)
    strh = b"vids" + struct.pack("<IIHHIIIIIIII4H", 0, 0, 0, 0, 0, 1, rate, 0, len(frames), 0, 0, 0,
                                 0, 0, width, abs(height))
    palette = b"".join(struct.pack("<4B", i, 255 - i, (i * 7) & 255, 0) for i in range(16))
    strf = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, compression, 0, 0, 0, 16, 0) + palette
    strl = chunk(b"LIST", b"strl" + chunk(b"strh", strh) + chunk(b"strf", strf))
    hdrl = chunk(b"LIST", b"hdrl" + chunk(b"avih", avih) + strl)
    movi, idx1 = b"movi", b""
    for cid, body in frames:
        idx1 += cid + struct.pack("<III", 0x10, len(movi), len(body))
        movi += chunk(cid, body)
    return chunk(b"RIFF", b"AVI " + hdrl + chunk(b"LIST", movi) + (chunk(b"idx1", idx1) if index else b""))

key = bytes([6, 1, 0, 0, 0, 3, 2, 3, 4, 0, 3, 1, 0, 0, 2, 4, 0, 0, 1, 2, 0, 2, 3, 0, 2, 3, 0, 1])
delta = bytes([0, 2, 2, 1, 2, 0, 0, 2, 0, 2, 1, 4, 0, 1])
palchange = bytes([1, 2, 0, 0, 10, 20, 30, 0, 40, 50, 60, 0])
raw = bytes(range(8)) * 3
seeds = {
    "rle8-key-and-delta.avi": clip(6, 4, 1, [(b"00dc", key), (b"00dc", delta)]),
    "rle8-palette-change.avi": clip(6, 4, 1, [(b"00dc", key), (b"00pc", palchange), (b"00dc", delta)]),
    "raw-bottom-up-dropped.avi": clip(6, 4, 0, [(b"00db", raw), (b"00db", b""), (b"00db", raw[::-1])]),
    "raw-top-down.avi": clip(6, -4, 0, [(b"00db", raw)]),
}
# Damaged tails and frames without a picture of their own.
indexed = clip(6, 4, 0, [(b"00db", raw), (b"00db", raw[::-1])], index=True)
movi_size = indexed.find(b"movi") - 4
seeds.update({
    "raw-zero-length-first-frame.avi": clip(6, 4, 0, [(b"00db", b""), (b"00db", raw)]),
    "raw-short-first-frame.avi": clip(6, 4, 0, [(b"00db", raw[:-1]), (b"00db", raw)]),
    "raw-no-rate.avi": clip(6, 4, 0, [(b"00db", raw)], rate=0),
    "raw-index-last-byte-missing.avi": indexed[:-1],
    "raw-cut-in-last-frame.avi": indexed[:indexed.find(b"idx1") - 30],
    "raw-movi-size-0.avi": indexed[:movi_size] + bytes(4) + indexed[movi_size + 4:],
})
for name, data in seeds.items():
    open(f"{sys.argv[1]}/{name}", "wb").write(data)
PY

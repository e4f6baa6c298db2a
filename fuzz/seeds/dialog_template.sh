#!/usr/bin/env bash
# Seeds for the dialog template fuzzer: a few small templates in the standard binary form.
# Usage: dialog_template.sh OUTPUT_FOLDER
set -euo pipefail
out=$1
mkdir -p "$out"
/usr/bin/python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]

def text(s):
    return s.encode("utf-16-le") + b"\0\0"

def name(value):
    return struct.pack("<HH", 0xFFFF, value) if isinstance(value, int) else text(value)

def template(style, klass, title, items, font=True):
    data = struct.pack("<IIHhhhh", style | (0x40 if font else 0), 0, len(items), 6, 18, 180, 108)
    data += b"\0\0" + (text(klass) if klass else b"\0\0") + text(title)
    if font:
        data += struct.pack("<H", 8) + text("MS Sans Serif")
    for (cls, caption, ident, item_style, extra) in items:
        data += b"\0" * (-len(data) % 4)
        data += struct.pack("<IIhhhhH", item_style, 0, 4, 54, 172, 52, ident) + name(cls) + name(caption)
        data += struct.pack("<H", len(extra) + 2) + extra if extra else b"\0\0"
    return data

seeds = {
    "main": template(0x90CE0084, "REEL32", "Reelsmith", [
        (0x80, "&Add", 100, 0x50010000, b""), (0x81, "", 105, 0x50810000, b""),
        (0x82, "&Bitmaps:", 0xFFFF, 0x50020000, b""), (0x83, "", 106, 0x50A10001, b""),
        (0x82, 1000, 1000, 0x50000003, b"")]),
    "no_font": template(0x90C80084, "", "About", [(0x80, "OK", 2, 0x50010001, b"")], font=False),
    "named_class": template(0x90CC0084, "", "Animation", [("SysAnimate32", "", 7, 0x50000000, b"\1\2\3\4")]),
    "empty": template(0x80000000, "", "", []),
}
for key, data in seeds.items():
    with open(f"{out}/{key}.dlg", "wb") as f:
        f.write(data)
PY

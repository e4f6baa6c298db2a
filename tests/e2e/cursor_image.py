#!/usr/bin/env python3
"""Prints what the pointer shows now on the display of $DISPLAY, as its size, hot spot, a hash of its
pixels and its name if it has one, through the XFIXES extension (libXfixes, which FLTK itself links):
the same text means the same picture (an animated cursor shows several). Exits 1 when the display or the
extension cannot be had."""
import ctypes
import ctypes.util
import sys
import zlib


class CursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short),
                ("width", ctypes.c_ushort), ("height", ctypes.c_ushort),
                ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong),
                ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]


def main():
    xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xfixes = ctypes.CDLL(ctypes.util.find_library("Xfixes") or "libXfixes.so.3")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xlib.XFree.argtypes = [ctypes.c_void_p]
    xfixes.XFixesQueryVersion.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
    xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(CursorImage)
    xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(None)
    if not display:
        print("cursor_image: no display", file=sys.stderr)
        return 1
    major, minor = ctypes.c_int(2), ctypes.c_int(0)
    if not xfixes.XFixesQueryVersion(display, ctypes.byref(major), ctypes.byref(minor)):
        print("cursor_image: no XFIXES extension", file=sys.stderr)
        return 1
    image = xfixes.XFixesGetCursorImage(display)
    if not image:
        print("cursor_image: no cursor image", file=sys.stderr)
        return 1
    cursor = image.contents
    pixels = [cursor.pixels[i] & 0xFFFFFFFF for i in range(cursor.width * cursor.height)]
    digest = zlib.crc32(b"".join(p.to_bytes(4, "little") for p in pixels))
    name = cursor.name.decode() if cursor.name else ""
    print(f"{cursor.width}x{cursor.height}+{cursor.xhot}+{cursor.yhot}:{digest:08x}:{name}")
    xlib.XFree(image)
    xlib.XCloseDisplay(display)
    return 0


if __name__ == "__main__":
    sys.exit(main())

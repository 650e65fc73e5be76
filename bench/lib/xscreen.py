#!/usr/bin/env python3
"""Reads the root window of an X display (libX11 through ctypes, no extra packages).

    xscreen.py first-frame START_NS THRESHOLD TIMEOUT_S
        Grabs the screen every few tens of ms and prints "<ms> <colours> <most colours before>"
        for the first frame with more than THRESHOLD distinct colours (counted on every 3rd pixel
        of every 3rd row), ms counted from START_NS (CLOCK_REALTIME); "nan 0 <most>" on time-out.
        START_NS "-": prints "ready" once the display is open and reads START_NS from stdin.

    xscreen.py watch --background RGB --mark KIND=RGB[:SHARE]… [--interval 0.04]
                     [--changes N] [--timeout S] [--rect X,Y,W,H] [--csv FILE]
        Grabs a screen rectangle every --interval s and sorts each frame: "empty" when it shows
        only the background colour, "blank" when it is black only (nothing drawn at all),
        KIND (e.g. image, video, web) when its mark colour covers at least SHARE of it (default
        0.4; a mark is a colour the content shows and the others do not), "mixed" otherwise
        (cross-fades). Counts the changes between content kinds and stops after N of them (or at
        the time-out); prints one summary line of key=value pairs (half_empty: frames in which
        the background covers half the rectangle or more, e.g. a spot fading in over nothing). Colours are compared on their upper 4 bits per channel, so choose
        channel values in the middle of a 16-step (0x?8).

    xscreen.py look [--colour RGB]
        One look at the whole screen: "colours=<distinct colours> share=<share of RGB>" (what
        shows: a black screen has one colour, a video or a page hundreds).
"""

import argparse
import ctypes
import sys
import time
from array import array

ZPIXMAP = 2


class XScreen:
    def __init__(self):
        self._x = ctypes.CDLL("libX11.so.6")
        self._libc = ctypes.CDLL("libc.so.6")
        x = self._x
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XDisplayWidth.argtypes = x.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XGetImage.restype = ctypes.c_void_p
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self._d = x.XOpenDisplay(None)
        if not self._d:
            raise SystemExit("cannot open the X display")
        self._root = x.XDefaultRootWindow(self._d)
        self.width = x.XDisplayWidth(self._d, 0)
        self.height = x.XDisplayHeight(self._d, 0)

    def grab(self, left, top, width, height):
        """(pixels, bytes per line) of a rectangle, 32 bits a pixel (B, G, R, pad)."""
        img = self._x.XGetImage(self._d, self._root, left, top, width, height, 0xFFFFFFFF, ZPIXMAP)
        if not img:
            raise SystemExit("XGetImage failed")
        data = ctypes.cast(img + 16, ctypes.POINTER(ctypes.c_void_p))[0]
        bpl = ctypes.cast(img, ctypes.POINTER(ctypes.c_int))[11]
        buf = ctypes.string_at(data, bpl * height)
        self._libc.free(ctypes.c_void_p(data))
        self._libc.free(ctypes.c_void_p(img))
        return buf, bpl


def first_frame(args):
    threshold, timeout = int(args[1]), float(args[2])
    screen = XScreen()
    w, h = screen.width, screen.height
    if args[0] == "-":
        # The clock's start comes on stdin once this grabber is up, so that neither the
        # interpreter's start nor opening the display falls into the time measured.
        print("ready", flush=True)
        start_ns = int(sys.stdin.readline())
    else:
        start_ns = int(args[0])

    def colours():
        buf, bpl = screen.grab(0, 0, w, h)
        seen = set()
        for y in range(0, h, 3):
            seen.update(array("I", buf[y * bpl:y * bpl + w * 4])[::3])
        return len(seen)

    before = 0
    while True:
        t = time.time_ns()
        n = colours()
        ms = (t - start_ns) / 1e6
        if n > threshold:
            print(f"{ms:.0f} {n} {before}")
            return
        before = max(before, n)
        if ms > timeout * 1000:
            print(f"nan 0 {before}")
            return
        time.sleep(0.03)


# Each byte to its upper 4 bits: a pixel becomes 0xPPRRGGBB with one hex digit per channel.
QUANT = bytes(b >> 4 for b in range(256))


def quantised(rgb):
    """Both forms a colour "#RRGGBB" can take after QUANT (pad byte 0x00 or 0xFF)."""
    v = int(rgb.lstrip("#"), 16)
    q = ((v >> 20) & 0xF) << 16 | ((v >> 12) & 0xF) << 8 | ((v >> 4) & 0xF)
    return q, q | 0x0F000000


def watch(argv):
    p = argparse.ArgumentParser(prog="xscreen.py watch")
    p.add_argument("--background", required=True)
    p.add_argument("--mark", action="append", default=[], help="kind=#RRGGBB[:share]")
    p.add_argument("--interval", type=float, default=0.04)
    p.add_argument("--changes", type=int, default=100)
    p.add_argument("--timeout", type=float, default=300)
    p.add_argument("--rect", default="")
    p.add_argument("--csv", default="")
    a = p.parse_args(argv)

    screen = XScreen()
    x0, y0, w, h = (int(v) for v in a.rect.split(",")) if a.rect else (0, 0, screen.width, screen.height)
    rows = list(range(y0 + 18, y0 + h, 36))  # one row of pixels every 36, every 4th pixel
    bg = quantised(a.background)
    black = quantised("#000000")
    marks, least = {}, {}
    for m in a.mark:
        k, v = m.split("=", 1)
        colour, _, share = v.partition(":")
        marks[k], least[k] = quantised(colour), float(share or 0.4)
    csv = open(a.csv, "w") if a.csv else None
    if csv:
        csv.write("ms,kind,background,%s,black\n" % ",".join(marks))

    def sample():
        parts = []
        for y in rows:
            buf, _ = screen.grab(x0, y, w, 1)
            parts.append(buf[:w * 4].translate(QUANT))
        px = array("I", b"".join(parts))[::4]
        n = len(px)
        share = lambda c: (px.count(c[0]) + px.count(c[1])) / n
        return share(bg), {k: share(c) for k, c in marks.items()}, share(black)

    def kind_of(b, m, dark):
        if b >= 0.97:
            return "empty"
        if dark >= 0.97:
            return "blank"
        for k, s in m.items():
            if s >= least[k]:
                return k
        return "mixed"

    t0 = time.monotonic()
    frames = empty = blank = half = changes = 0
    gaps, gap_run, longest_gap = 0, 0, 0
    shown, candidate, started_at = None, None, None
    intervals = []
    last = None
    deadline = t0 + a.timeout
    nxt = t0
    while time.monotonic() < deadline and changes < a.changes:
        now = time.monotonic()
        if last is not None:
            intervals.append(now - last)
        last = now
        b, m, dark = sample()
        kind = kind_of(b, m, dark)
        if csv:
            csv.write("%.0f,%s,%.3f,%s,%.3f\n" % ((now - t0) * 1000, kind, b,
                                                 ",".join("%.3f" % s for s in m.values()), dark))
        # Content kinds count once seen on two frames in a row (a fade passes through others).
        if kind in marks:
            if kind == candidate and kind != shown:
                if shown is not None:
                    changes += 1
                else:
                    started_at = now
                shown = kind
            candidate = kind
        if shown is not None:
            frames += 1
            half += b >= 0.5
            if kind in ("empty", "blank"):
                empty += kind == "empty"
                blank += kind == "blank"
                gap_run += 1
                longest_gap = max(longest_gap, gap_run)
                if gap_run == 1:
                    gaps += 1
            else:
                gap_run = 0
        nxt += a.interval
        delay = nxt - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        else:
            nxt = time.monotonic()
    if csv:
        csv.close()
    mean_ms = 1000 * sum(intervals) / len(intervals) if intervals else 0
    seconds = (time.monotonic() - started_at) if started_at else 0
    print("frames=%d seconds=%.1f mean_interval_ms=%.1f changes=%d empty=%d blank=%d half_empty=%d gaps=%d "
          "longest_gap_frames=%d" % (frames, seconds, mean_ms, changes, empty, blank, half, gaps, longest_gap))


def look(argv):
    p = argparse.ArgumentParser(prog="xscreen.py look")
    p.add_argument("--colour", default="#000000")
    a = p.parse_args(argv)
    screen = XScreen()
    w, h = screen.width, screen.height
    buf, bpl = screen.grab(0, 0, w, h)
    px = array("I")
    for y in range(0, h, 3):
        px.extend(array("I", buf[y * bpl:y * bpl + w * 4])[::3])
    colours = len(set(v & 0xFFFFFF for v in px))
    q = array("I", px.tobytes().translate(QUANT))
    c = quantised(a.colour)
    print("colours=%d share=%.3f" % (colours, (q.count(c[0]) + q.count(c[1])) / len(q)))


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    cmd, rest = sys.argv[1], sys.argv[2:]
    if cmd == "first-frame":
        first_frame(rest)
    elif cmd == "watch":
        watch(rest)
    elif cmd == "look":
        look(rest)
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()

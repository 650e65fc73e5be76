#!/usr/bin/env python3
"""Watches whether the screen still changes: grabs a rectangle every --interval s (default 1)
for --seconds s (or until SIGTERM) and prints one line of key=value pairs:

    frames=<grabs> seconds=<watched> longest_still_s=<longest stretch without any change>
    longest_still_at_s=<when it began, s since the watch began> still_over=<stretches longer than --over s>

A stretch is measured from the first grab of an unchanged picture to the first grab that differs
(a screen that never changes again counts until the end). On content that moves every few seconds
(spots changing, a video) a long stretch means nothing new was drawn: a hang, a crash, a restart.
With --csv each grab is written as "ms,changed". The pixels are sampled like xscreen.py watch
(one row every 36, every 4th pixel), which catches a picture change or a moving video.
"""

import argparse
import hashlib
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xscreen import XScreen  # noqa: E402


def main():
    p = argparse.ArgumentParser(prog="frame_gaps.py")
    p.add_argument("--interval", type=float, default=1.0)
    p.add_argument("--seconds", type=float, default=3600)
    p.add_argument("--rect", default="")
    p.add_argument("--csv", default="")
    p.add_argument("--over", type=float, default=5.0)
    a = p.parse_args()

    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    screen = XScreen()
    x0, y0, w, h = (int(v) for v in a.rect.split(",")) if a.rect else (0, 0, screen.width, screen.height)
    rows = range(y0 + 18, y0 + h, 36)
    csv = open(a.csv, "w", buffering=1) if a.csv else None
    if csv:
        csv.write("ms,changed\n")

    def digest():
        d = hashlib.blake2b(digest_size=16)
        for y in rows:
            buf, _ = screen.grab(x0, y, w, 1)
            d.update(buf[:w * 4:16])  # every 4th pixel (4 bytes a pixel)
        return d.digest()

    t0 = time.monotonic()
    frames, longest, longest_at, over = 0, 0.0, 0.0, 0
    last, still_since = None, None
    nxt = t0
    while not stop and time.monotonic() - t0 < a.seconds:
        now = time.monotonic()
        cur = digest()
        frames += 1
        changed = cur != last
        if csv:
            csv.write("%.0f,%d\n" % ((now - t0) * 1000, changed))
        if changed:
            if still_since is not None:
                run = now - still_since
                over += run > a.over
                if run > longest:
                    longest, longest_at = run, still_since - t0
            still_since, last = now, cur
        nxt += a.interval
        delay = nxt - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        else:
            nxt = time.monotonic()
    end = time.monotonic()
    if still_since is not None:
        run = end - still_since
        over += run > a.over
        if run > longest:
            longest, longest_at = run, still_since - t0
    if csv:
        csv.close()
    print("frames=%d seconds=%.1f longest_still_s=%.1f longest_still_at_s=%.0f still_over=%d"
          % (frames, end - t0, longest, longest_at, over))


if __name__ == "__main__":
    main()

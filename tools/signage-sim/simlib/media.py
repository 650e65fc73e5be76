"""Demo media made on demand with ImageMagick and ffmpeg, cached by recipe.

A recipe is a small JSON object; its hash names the cached file, so a changed
recipe makes a new file and an unchanged one is never rendered twice.
"""

import hashlib
import json
import os
import subprocess
import tempfile

FONT = "DejaVu-Sans-Bold"


def recipe_key(recipe: dict) -> str:
    return hashlib.sha256(json.dumps(recipe, sort_keys=True).encode("utf-8")).hexdigest()[:16]


def _run(cmd):
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if proc.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (cmd[0], proc.returncode, proc.stderr.decode("utf-8", "replace")[-600:]))


def _render(recipe: dict, out: str):
    kind = recipe.get("kind", "image")
    size = recipe.get("size", "1280x720")
    if kind == "image":
        c1, c2 = (recipe.get("colors") or ["#0BBBD8", "#121415"])[:2]
        cmd = ["convert", "-size", size, "gradient:%s-%s" % (c1, c2)]
        if recipe.get("text"):
            cmd += ["-gravity", "center", "-font", FONT, "-pointsize", str(recipe.get("pointsize", 72)),
                    "-fill", recipe.get("textColor", "white"), "-annotate", "+0+0", recipe["text"]]
        if recipe.get("subtitle"):
            cmd += ["-gravity", "south", "-font", FONT, "-pointsize", str(recipe.get("pointsize", 72) // 2),
                    "-fill", recipe.get("textColor", "white"), "-annotate", "+0+40", recipe["subtitle"]]
        _run(cmd + [out])
    elif kind == "page":
        # A rendered document page: white paper, a title and a few grey text lines.
        w, h = (int(v) for v in recipe.get("size", "720x1018").split("x"))
        cmd = ["convert", "-size", "%dx%d" % (w, h), "xc:white", "-fill", "#DD3C17",
               "-draw", "rectangle 0,0 %d,%d" % (w, h // 10), "-gravity", "northwest", "-font", FONT,
               "-pointsize", str(h // 30), "-fill", "white", "-annotate", "+%d+%d" % (w // 14, h // 30),
               recipe.get("text", "Seite")]
        cmd += ["-fill", "#A9B2B6"]
        for i in range(10):
            y = h // 6 + i * (h // 16)
            cmd += ["-draw", "rectangle %d,%d %d,%d" % (w // 14, y, w - w // 14 - (i % 3) * w // 8, y + h // 60)]
        cmd += ["-gravity", "south", "-pointsize", str(h // 40), "-fill", "#121415",
                "-annotate", "+0+%d" % (h // 30), recipe.get("footer", "")]
        _run(cmd + [out])
    elif kind == "video":
        seconds = str(recipe.get("seconds", 4))
        cmd = ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
               "testsrc2=size=%s:rate=%s:duration=%s" % (size, recipe.get("rate", 25), seconds)]
        if recipe.get("audio"):
            cmd += ["-f", "lavfi", "-i", "sine=frequency=440:duration=%s" % seconds, "-c:a", "aac", "-b:a", "64k"]
        else:
            cmd += ["-an"]
        cmd += ["-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-movflags", "+faststart",
                "-f", "mp4", out]
        _run(cmd)
    elif kind == "text":
        with open(out, "w", encoding="utf-8") as f:
            f.write(recipe.get("content", ""))
    else:
        raise ValueError("unknown media kind %r" % kind)


def ensure_media(cache_dir: str, name: str, recipe: dict) -> str:
    """Path of the cached file for `recipe`, rendering it first when it is not cached yet."""
    folder = os.path.join(cache_dir, "media")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "%s-%s" % (recipe_key(recipe), name))
    if os.path.isfile(path) and os.path.getsize(path) > 0:
        return path
    ext = os.path.splitext(name)[1]
    fd, tmp = tempfile.mkstemp(prefix=".render-", suffix=ext, dir=folder)
    os.close(fd)
    try:
        _render(recipe, tmp)
        os.chmod(tmp, 0o644)
        os.replace(tmp, path)
    finally:
        if os.path.exists(tmp):
            os.unlink(tmp)
    return path

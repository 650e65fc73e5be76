#!/usr/bin/env bash
# The real binary syncs the simulator's demo scenario and shows its start page; a screenshot
# of it must show content in every region that has content scheduled, and in every navigation
# sector its caption. A touch on the start page's navigation sector opens the second page,
# which is checked the same way (the demo keeps its news grid there). The regions, their boxes,
# what they play and the colours they must show are read from the scenario, so the check
# follows the demo when it changes.
#
# What counts as content, per kind of view (on a 1920 × 1080 screen the canvas scale is 0.5):
#   image, video, web  less than 98 % of the box is black, the region's background colour or
#                      the page's background (its colour and the colours of its picture);
#   newsgrid           as above, and the subline colour of the first article (or the white of
#                      its headline when it has no subline) shows;
#   ticker             the text colours of the running items and the separator cover at least
#                      0.3 % of the box, at least two of them visible (text on the region's
#                      background, which stays visible between the letters);
#   clock              the bundle's clock colour covers at least 0.5 % of the box (the digits
#                      keep their design size at most, so they fill only a few per cent);
#   caption            every colour of the caption's runs (text and text background) that
#                      stands apart from black and from the sector's background shows.
# Pixels are sampled on every second row and column; "shows" means at least 10 samples within
# 40 per channel of the colour.
#
# Every region is reported (kind, box on screen, share of background pixels, colour finds).
# Regions of the kinds in QIRO_DEMO_EXPECT_EMPTY (default: none) may be empty without failing
# the test; one of them that shows content is reported as "unexpected content" so the list can
# shrink. The screenshots land in the build folder (e2e-demo-screen-start.png, -info.png).
set -euo pipefail
bin="$1"
src="${QIRO_SOURCE_DIR:?}"
E2E_NAME=demo-screen
source "$(dirname "$0")/e2e_lib.sh"

# Kinds allowed to be empty; any of: image video web newsgrid ticker clock caption.
expect_empty=${QIRO_DEMO_EXPECT_EMPTY-}
scenario="$src/tools/signage-sim/scenarios/demo/scenario.json"

cat >"$work/check.py" <<'PY'
import datetime
import json
import os
import re
import sys

ppm_path, scenario_path, page_name, expect_empty = sys.argv[1:5]
mode = sys.argv[5] if len(sys.argv) > 5 else "check"
expected_empty = set(expect_empty.split())
canvas_w, canvas_h = 3840, 2160  # the library's design canvas
scenario_dir = os.path.dirname(scenario_path)
scenario = json.load(open(scenario_path, encoding="utf-8"))
content = scenario["contents"][scenario["defaultContent"]]
bundles = content["bundles"]
playlist = next(p for p in content["playlists"]
                if p["name"].removesuffix(".xml").lower() == page_name.lower())
regions = playlist["layout"]["regions"]

if mode == "nav-target":
    # The screen point at the centre of the page's first navigation sector (1920 × 1080 screen).
    r = next(r for r in regions if r.get("SektorTyp") == 8)
    print(int((r["Left"] + r["Width"] / 2) / 2), int((r["Top"] + r["Height"] / 2) / 2))
    sys.exit(0)

# The content classes of the scenario's bundles and the kinds of view that show them.
KINDS = {"ImageSlideShow": "image", "Image": "image", "Xps": "image", "Pdf": "image",
         "Video": "video", "Html": "web", "Url": "web", "News": "ticker"}
HEX_RE = re.compile(r"#([0-9a-fA-F]{6})\b")
RGB_RE = re.compile(r"rgb\((\d+),\s*(\d+),\s*(\d+)\)")
TOL = 40
MIN_SAMPLES = 10


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    assert fields[0] == b"P6" and int(fields[3]) == 255, "expected an 8-bit PPM"
    return int(fields[1]), int(fields[2]), data[pos + 1:]


def argb(text):
    text = (text or "").lstrip("#")
    if len(text) == 8:
        text = text[2:]
    if len(text) != 6:
        return (0, 0, 0)
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


def near(a, b, tol=TOL):
    return all(abs(x - y) <= tol for x, y in zip(a, b))


def colours_in(html):
    """Colours written in an HTML fragment's styles, "#rrggbb" and "rgb(r, g, b)", in order."""
    found = [argb(m.group(1)) for m in HEX_RE.finditer(html)]
    found += [tuple(int(v) % 256 for v in m.groups()) for m in RGB_RE.finditer(html)]
    return list(dict.fromkeys(found))


def bundle_file(bundle, name):
    return os.path.join(scenario_dir, bundle.get("dir", ""), name)


def kind_of(bundle):
    kind = KINDS.get(bundle.get("class", {}).get("type"), "other")
    if kind != "web" or "dir" not in bundle:
        return kind
    start = bundle["class"].get("props", {}).get("StartFileName", "index.html")
    page = bundle_file(bundle, start)
    if not os.path.exists(page):
        return kind
    html = open(page, encoding="utf-8", errors="replace").read()
    # A page that draws a clock face is played by the clock view, a news page next to its
    # "data.js" by the news grid.
    if "handV" in html or "class='dot'" in html or 'class="dot"' in html:
        return "clock"
    if start.lower() == "news.html" and os.path.exists(bundle_file(bundle, "data.js")):
        return "newsgrid"
    return kind


def ticker_colours(bundle):
    """Text colours of the items valid today and of the separator."""
    settings = bundle["class"]["props"]["NSettings"]
    now = datetime.datetime.now()
    out = []
    for item in settings.get("News", []):
        news = item["SingleNews"]
        bounds = []
        for key in ("GueltigVon", "GueltigBis"):
            text = news.get(key) or ""
            bounds.append(None if not text or text.startswith(("1900", "0001"))
                          else datetime.datetime.fromisoformat(text))
        if (bounds[0] and now < bounds[0]) or (bounds[1] and now > bounds[1]):
            continue
        out += colours_in(news["NewsText"])
    if settings.get("ShowScrollSeperator"):
        out += colours_in(settings.get("Settings", {}).get("Seperator", ""))
    return list(dict.fromkeys(out))


def grid_marker(bundle):
    text = open(bundle_file(bundle, "data.js"), encoding="utf-8").read()
    first = json.loads(text[text.index("["):text.rindex("]") + 1])[0]
    return [(0xFF, 0xD5, 0x4D)] if first.get("subline") else [(0xFF, 0xFF, 0xFF)]


def clock_colour(bundle):
    page = bundle_file(bundle, bundle["class"]["props"].get("StartFileName", "index.html"))
    m = re.search(r"color:\s*'(#[0-9a-fA-F]{6,8})'", open(page, encoding="utf-8").read())
    return argb(m.group(1)) if m else (0, 0, 0)


def caption_colours(region):
    page = content.get("navigation", {}).get(region["Id"])
    if not page:
        return []
    html = open(os.path.join(scenario_dir, page), encoding="utf-8").read()
    runs = re.finditer(r"<(span|strong|b|u|i|em)\b([^>]*)>([^<]*)</\1>", html, re.I)
    found = [c for m in runs if m.group(3).strip() for c in colours_in(m.group(2))]
    plain = [argb(region.get("HintergrundFarbe")), (0, 0, 0)]
    return [c for c in dict.fromkeys(found) if not any(near(c, p, 60) for p in plain)]


width, height, pixels = read_ppm(ppm_path)
scale = min(width / canvas_w, height / canvas_h)
left = (width - canvas_w * scale) / 2
top = (height - canvas_h * scale) / 2
# What shows where nothing is drawn: the layout's colour and its background picture (a plain
# gradient in the demo: its two colours, which the check's tolerance spans).
page_plain = [argb(playlist["layout"].get("backcolor"))]
background_recipe = scenario.get("media", {}).get(playlist["layout"].get("backgroundFile") or "", {})
if not background_recipe.get("text"):
    page_plain += [argb(c) for c in background_recipe.get("colors", [])]
plays = {s["region"]: [spot["Source"] for spot in s.get("spots", [])] for s in playlist["sequences"]}

failed = []
for region in regions:
    rid = region["Id"]
    sources = plays.get(rid, [])
    if region.get("SektorTyp") == 8:
        kind, what = "caption", content.get("navigation", {}).get(rid, "?")
        markers = caption_colours(region)
    elif sources:
        # The kind of the region's first spot: the one on show right after the page opened.
        bundle = bundles.get(sources[0], {})
        kind, what = kind_of(bundle), sources[0]
        markers = {"ticker": lambda: ticker_colours(bundle), "clock": lambda: [clock_colour(bundle)],
                   "newsgrid": lambda: grid_marker(bundle)}.get(kind, lambda: [])()
    else:
        continue
    # The box on screen, a few pixels in from its edges (neighbours meet there).
    x0 = int(left + region["Left"] * scale) + 3
    y0 = int(top + region["Top"] * scale) + 3
    x1 = int(left + (region["Left"] + region["Width"]) * scale) - 3
    y1 = int(top + (region["Top"] + region["Height"]) * scale) - 3
    backgrounds = [argb(region.get("HintergrundFarbe")), (0, 0, 0)] + page_plain
    plain = 0
    total = 0
    hits = [0] * len(markers)
    for y in range(y0, y1, 2):
        row = y * width * 3
        for x in range(x0, x1, 2):
            i = row + x * 3
            px = (pixels[i], pixels[i + 1], pixels[i + 2])
            total += 1
            if any(near(px, c, 12) for c in backgrounds):
                plain += 1
            for n, c in enumerate(markers):
                if near(px, c):
                    hits[n] += 1
    share = plain / total if total else 1.0
    seen = [c for c, h in zip(markers, hits) if h >= MIN_SAMPLES]
    marked = sum(hits) / total if total else 0.0
    if kind == "ticker":
        has_content = marked >= 0.003 and len(seen) >= 2
    elif kind == "clock":
        has_content = marked >= 0.005
    elif kind == "caption":
        has_content = bool(markers) and len(seen) == len(markers)
    elif kind == "newsgrid":
        has_content = share < 0.98 and len(seen) == len(markers)
    else:
        has_content = share < 0.98
    box = f"{x0 - 3},{y0 - 3} {x1 - x0 + 6}x{y1 - y0 + 6}"
    finds = ", ".join(f"#{c[0]:02X}{c[1]:02X}{c[2]:02X}: {h}" for c, h in zip(markers, hits))
    if not has_content and kind in expected_empty:
        verdict = "empty (expected for now)"
    elif not has_content:
        verdict = "EMPTY"
        failed.append(rid)
    elif kind in expected_empty:
        verdict = "unexpected content (take its kind off the expected-empty list)"
    else:
        verdict = "content"
    print(f"{page_name}: region {rid} [{kind}: {what}] at {box}: {100 * share:.1f} % background"
          + (f", colour samples {finds} ({100 * marked:.2f} %)" if markers else "") + f" -> {verdict}")

if failed:
    print("empty regions: " + " ".join(failed))
    sys.exit(1)
PY

check_page() { # <page> <shot>
  convert "$work/$2.png" -depth 8 "ppm:$work/$2.ppm"
  python3 "$work/check.py" "$work/$2.ppm" "$scenario" "$1" "$expect_empty" \
    || fail "regions with scheduled content or captions are empty on the page \"$1\""
}

start_sim 0 --assign-all
start_player demo
wait_for 1 "qiro/shell: Zustand: running" 120
wait_for 1 "qiro/stage: Seite \"Start\"" 30
# Fade-ins run (up to 1 s), web pages wait for their pictures (at most 1.2 s) and fade in,
# entry animations run (up to 4 s; a fade-in of 4 s is three quarters through when the
# picture is taken).
sleep 3
shot start
check_page Start start

# The second page: a touch on the start page's navigation sector.
read -r nav_x nav_y < <(python3 "$work/check.py" /dev/null "$scenario" Start "" nav-target)
xdotool mousemove "$nav_x" "$nav_y" click 1
wait_for 1 "qiro/stage: Seite \"Info\"" 30
sleep 3
shot info
check_page Info info

no_errors
echo "ok: every region of the demo's start and info pages with scheduled content shows it," \
  "every navigation sector its caption (expected empty for now: ${expect_empty:-none})"

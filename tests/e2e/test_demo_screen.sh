#!/usr/bin/env bash
# The real binary syncs the simulator's demo scenario and shows its start page; a screenshot
# of it must show content in every region that has content scheduled. A region whose box is
# all black or all its own background colour counts as empty. The regions, their boxes and
# what they play are read from the scenario, so the check follows the demo when it changes.
#
# Every region is reported (kind, box on screen, share of background pixels). Regions of the
# kinds in QIRO_DEMO_EXPECT_EMPTY (default below) may be empty without failing the test; one
# of them that shows content is reported as "unexpected content" so the list can shrink.
# Every other region (the pictures) must show content. The screenshot lands in the build
# folder (e2e-demo-screen-start.png).
set -euo pipefail
bin="$1"
src="${QIRO_SOURCE_DIR:?}"
E2E_NAME=demo-screen
source "$(dirname "$0")/e2e_lib.sh"

# Kinds allowed to be empty for now: ticker ("News") regions and clock pages have no view
# yet. Set QIRO_DEMO_EXPECT_EMPTY="" to require all of them.
expect_empty=${QIRO_DEMO_EXPECT_EMPTY-ticker clock}

start_sim 0 --assign-all
start_player demo
wait_for 1 "qiro/shell: Zustand: running" 120
wait_for 1 "qiro/stage: Seite \"Start\"" 30
# Fade-ins run (up to 1 s), web pages wait for their pictures (at most 1.2 s) and fade in.
sleep 3
shot start
convert "$work/start.png" -depth 8 "ppm:$work/start.ppm"

python3 - "$work/start.ppm" "$src/tools/signage-sim/scenarios/demo/scenario.json" "Start" "$expect_empty" <<'PY' \
  || fail "regions with scheduled content are empty on the start page"
import json
import os
import sys

ppm_path, scenario_path, page_name, expect_empty = sys.argv[1:5]
expected_empty = set(expect_empty.split())
canvas_w, canvas_h = 3840, 2160  # the library's design canvas

# The content classes of the scenario's bundles and the kinds of view that show them.
KINDS = {"ImageSlideShow": "image", "Image": "image", "Xps": "image", "Pdf": "image",
         "Video": "video", "Html": "web", "News": "ticker"}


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


width, height, pixels = read_ppm(ppm_path)
scenario = json.load(open(scenario_path, encoding="utf-8"))
content = scenario["contents"][scenario["defaultContent"]]
bundles = content["bundles"]
playlist = next(p for p in content["playlists"]
                if p["name"].removesuffix(".xml").lower() == page_name.lower())
scale = min(width / canvas_w, height / canvas_h)
left = (width - canvas_w * scale) / 2
top = (height - canvas_h * scale) / 2
plays = {s["region"]: [spot["Source"] for spot in s.get("spots", [])] for s in playlist["sequences"]}

failed = []
for region in playlist["layout"]["regions"]:
    rid = region["Id"]
    sources = plays.get(rid, [])
    if region.get("SektorTyp") == 8 or not sources:
        continue
    # The kind of the region's first spot: the one on show right after the page opened.
    bundle = bundles.get(sources[0], {})
    kind = KINDS.get(bundle.get("class", {}).get("type"), "other")
    # A page that draws a clock face is played by the clock view, not the web view.
    if kind == "web" and "dir" in bundle:
        start = bundle["class"].get("props", {}).get("StartFileName", "index.html")
        page = os.path.join(os.path.dirname(scenario_path), bundle["dir"], start)
        if os.path.exists(page):
            html = open(page, encoding="utf-8", errors="replace").read()
            if "handV" in html or "class='dot'" in html or 'class="dot"' in html:
                kind = "clock"
    # The box on screen, a few pixels in from its edges (neighbours meet there).
    x0 = int(left + region["Left"] * scale) + 3
    y0 = int(top + region["Top"] * scale) + 3
    x1 = int(left + (region["Left"] + region["Width"]) * scale) - 3
    y1 = int(top + (region["Top"] + region["Height"]) * scale) - 3
    backgrounds = [argb(region.get("HintergrundFarbe")), (0, 0, 0)]
    plain = 0
    total = 0
    for y in range(y0, y1, 2):
        row = y * width * 3
        for x in range(x0, x1, 2):
            i = row + x * 3
            r, g, b = pixels[i], pixels[i + 1], pixels[i + 2]
            total += 1
            if any(abs(r - c[0]) <= 12 and abs(g - c[1]) <= 12 and abs(b - c[2]) <= 12 for c in backgrounds):
                plain += 1
    share = plain / total if total else 1.0
    empty = share >= 0.98
    box = f"{x0 - 3},{y0 - 3} {x1 - x0 + 6}x{y1 - y0 + 6}"
    if empty and kind in expected_empty:
        verdict = "empty (expected for now)"
    elif empty:
        verdict = "EMPTY"
        failed.append(rid)
    elif kind in expected_empty:
        verdict = "unexpected content (take its kind off the expected-empty list)"
    else:
        verdict = "content"
    print(f"region {rid} [{kind}: {sources[0]}] at {box}: {100 * share:.1f} % background -> {verdict}")

if failed:
    print("empty regions: " + " ".join(failed))
    sys.exit(1)
PY
no_errors
echo "ok: every region of the demo's start page with scheduled content shows it" \
  "(expected empty for now: ${expect_empty:-none})"

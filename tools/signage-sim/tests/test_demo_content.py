"""The demo delivers one spot of every kind the player draws, in the form the player recognises.

The demo content is fetched through real HTTP as a player gets it (Update answer, manifest,
bundles opened with the tenant id, navigation pages), and each bundle is classified by the
rules the player's library applies to a synced folder: the ".class" type, a news spot's news
file, a web bundle's entry page ("handV" or a dot class with a quoted colour makes a clock,
"news.html" next to "data.js" a news grid).
"""

import datetime as _dt
import json
import re
import xml.etree.ElementTree as ET

from simlib import wire

from .harness import SimTestCase, new_kennung, xml_to_json
from . import test_sync_exchange

CLASS_KINDS = {"image": "image", "imageslideshow": "image", "xps": "image", "video": "video", "news": "ticker",
               "html": "html", "url": "html"}
CLOCK_COLOR_RE = re.compile(r"color:\s*'(#[0-9a-fA-F]{6,8})'")
LOAD_PLAYLIST_RE = re.compile(r"loadplaylist\w*\(\s*'([^']*)'(?:\s*,\s*(\d+))?(?:\s*,\s*'([^']*)')?", re.I)
NAV_RUN_RE = re.compile(r"<(span|strong|b|u|i|em)\b([^>]*)>([^<]*)</\1>", re.I)
NAV_COLOR_RE = re.compile(r"(?<!background-)color:\s*rgb\((\d+),\s*(\d+),\s*(\d+)\)", re.I)
NAV_BG_RE = re.compile(r"background-color:\s*rgb\((\d+),\s*(\d+),\s*(\d+)\)", re.I)


def decode_class(data):
    """The outer and inner roots of a .class file (UTF-16 with mark, UTF-8 with or without)."""
    for bom, codec in ((b"\xff\xfe", "utf-16-le"), (b"\xfe\xff", "utf-16-be"), (b"\xef\xbb\xbf", "utf-8")):
        if data.startswith(bom):
            text = data[len(bom):].decode(codec)
            break
    else:
        text = data.decode("utf-8")
    outer = ET.fromstring(wire.strip_decl(text))
    inner = ET.fromstring(wire.strip_decl(wire.child(outer, "SerContent").text))
    return outer, inner


def chromatic(rgb):
    """A colour a viewer calls a colour: not white, grey or black."""
    return max(rgb) - min(rgb) >= 60


def hex_rgb(text):
    text = text.lstrip("#")
    if len(text) == 8:
        text = text[2:]
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


class DemoContentTest(SimTestCase):
    extra_args = ("--assign-all",)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        inner = cls.sim.update(new_kennung())
        mandant = wire.text_of(inner, "MandantId").lower()
        cls.bundles, cls.nav = {}, {}
        for e in wire.iter_local(inner, "DataServiceGetUpdateFile"):
            status, _h, data = cls.sim.get_url(wire.text_of(e, "FileUrl"))
            assert status == 200
            if wire.text_of(e, "FileExtension") == ".xap":
                cls.bundles[wire.text_of(e, "FileName")] = test_sync_exchange.AssignedDeviceTest._unzip(data, mandant)
            elif wire.text_of(e, "FilePath") == "#contentroot#\\Navigation":
                cls.nav[wire.text_of(e, "FileName")] = data.decode("utf-8")
        playlists = [xml_to_json(p) for pl in wire.iter_local(inner, "Playlists") for p in wire.children(pl)]
        cls.pages = {p["EinteilungName"][:-4]: p for p in playlists}

    def kind(self, name):
        """What the player draws for the bundle: image, video, ticker, clock, newsgrid or web."""
        files = self.bundles[name]
        outer, props = decode_class(files["spot.class"])
        kind = CLASS_KINDS.get(wire.text_of(outer, "SerType").split(",")[0].rsplit(".", 1)[-1].lower(), "image")
        if kind != "html":
            return kind
        entry = wire.text_of(props, "StartFileName") or "index.html"
        page = files[entry].decode("utf-8")
        if "handV" in page or "class='dot'" in page or 'class="dot"' in page:
            return "clock"
        if entry.lower() == "news.html" and "data.js" in files:
            return "newsgrid"
        return "web"

    def regions(self, page):
        """(region, kinds of its spots) of a page's layout, in layout order."""
        p = self.pages[page]
        plays = {}
        for seq in p["Body"]["Exclusives"][0]["Pars"][0]["Sequenzen"]:
            plays.setdefault(seq["Region"], []).extend(self.kind(s["Source"]) for s in seq["Content"])
        return [(r, plays.get(r["Id"], [])) for r in p["Head"]["Switch"]["Layouts"][0]["Regionen"]]

    def bundle_of(self, kind):
        return next(n for n in self.bundles if self.kind(n) == kind)

    def test_every_kind_is_on_screen_at_first_sight_or_one_touch_away(self):
        # The first spot of each region is what shows when its page opens.
        first = {page: {kinds[0] for _r, kinds in self.regions(page) if kinds} for page in self.pages}
        self.assertEqual(first["Start"], {"image", "video", "web", "clock", "ticker"})
        # The start page's navigation sector leads to the page that holds the rest.
        start_nav = [r for r, _k in self.regions("Start") if r["SektorTyp"] == 8]
        self.assertEqual(len(start_nav), 1)
        target = LOAD_PLAYLIST_RE.search(self.nav[start_nav[0]["Id"]]).group(1)
        self.assertIn("newsgrid", first[target[:-4]])
        # Entry animations (numbers 1 to 10) on both pages, the navigation sector's among them.
        for page in self.pages:
            animated = [r["Id"] for r, _k in self.regions(page) if 1 <= r.get("Animationsnummer", 0) <= 10]
            self.assertTrue(animated, page)
        self.assertIn(start_nav[0]["Animationsnummer"], range(1, 11))

    def test_ticker_runs_styled_items_with_entities_and_a_separator(self):
        _outer, props = decode_class(self.bundles[self.bundle_of("ticker")]["spot.class"])
        scrolling = wire.child(props, "ScrollingSettings")
        self.assertEqual(wire.text_of(scrolling, "ScrollDirection"), "Left")
        settings = wire.child(props, "NSettings")
        now = _dt.datetime.now()
        valid = []
        for single in wire.iter_local(wire.child(settings, "News"), "SingleNews"):
            bounds = [wire.text_of(single, k) or "" for k in ("GueltigVon", "GueltigBis")]
            start, end = (None if not b or b.startswith(("1900", "0001")) else _dt.datetime.fromisoformat(b)
                          for b in bounds)
            if (start is None or start <= now) and (end is None or now <= end):
                valid.append(wire.inner_text(wire.child(single, "NewsText")))
        self.assertIn(len(valid), (2, 3))
        html = "".join(valid)
        self.assertRegex(html, r"<(strong|b)\b", "a bold run")
        self.assertRegex(html, r"&[A-Za-z][A-Za-z0-9]*;", "a named entity")
        self.assertRegex(html, r"&#x?[0-9A-Fa-f]+;", "a numeric entity")
        colours = [hex_rgb(c) for c in re.findall(r"(?<!-)color:\s*(#[0-9a-fA-F]{6})", html)]
        self.assertTrue(any(chromatic(c) for c in colours), colours)
        self.assertEqual(wire.text_of(settings, "ShowScrollSeperator"), "true")
        self.assertIn("+++", wire.text_of(wire.child(settings, "Settings"), "Seperator"))

    def test_news_grid_has_three_articles_each_with_its_picture(self):
        files = self.bundles[self.bundle_of("newsgrid")]
        text = files["data.js"].decode("utf-8")
        articles = json.loads(text[text.index("["):text.rindex("]") + 1])
        self.assertEqual(len(articles), 3)
        for a in articles:
            self.assertTrue(a["headline"] and a["textmessage"], a)
            data = files.get(a.get("image") or "", b"")
            self.assertTrue(data.startswith(b"\xff\xd8") or data.startswith(b"\x89PNG"), a.get("image"))

    def test_clock_colour_stands_out_from_its_region(self):
        name = self.bundle_of("clock")
        _outer, props = decode_class(self.bundles[name]["spot.class"])
        page = self.bundles[name][wire.text_of(props, "StartFileName")].decode("utf-8")
        match = CLOCK_COLOR_RE.search(page)
        self.assertIsNotNone(match, "the clock's colour as the library reads it")
        colour = hex_rgb(match.group(1))
        self.assertTrue(chromatic(colour), colour)
        for region, kinds in self.regions("Start"):
            if "clock" in kinds:
                background = hex_rgb(region["HintergrundFarbe"])
                self.assertGreater(sum(abs(a - b) for a, b in zip(colour, background)), 200)

    def test_navigation_captions_lead_to_playlists_and_show_colour(self):
        sectors = [r for page in self.pages for r, _k in self.regions(page) if r["SektorTyp"] == 8]
        self.assertEqual(sorted(r["Id"] for r in sectors), sorted(self.nav))
        for sector in sectors:
            html = self.nav[sector["Id"]]
            target = LOAD_PLAYLIST_RE.search(html)
            self.assertIsNotNone(target, sector["Id"])
            self.assertIn(re.sub(r"\.xml$", "", target.group(1), flags=re.I), self.pages)
            runs = [m for m in NAV_RUN_RE.finditer(html) if m.group(3).strip()]
            self.assertTrue(runs, sector["Id"])
            colours = [tuple(int(v) for v in c.groups()) for m in runs
                       for c in (NAV_COLOR_RE.search(m.group(2)), NAV_BG_RE.search(m.group(2))) if c]
            self.assertTrue(any(chromatic(c) for c in colours), (sector["Id"], colours))

"""Scenario loading: media, spot bundles (password ZIPs), the file manifest and playlist XML.

A scenario folder holds scenario.json plus static files (HTML pages, scripts,
navigation pages). Media named "media:<name>" are rendered from the "media"
recipes into the cache folder. Bundles are zipped at load time with the tenant
id in lower case as password and cached by the hash of everything that went in.
"""

import datetime as _dt
import hashlib
import json
import os
import shutil
import subprocess
import tempfile
import xml.etree.ElementTree as ET

from . import media, wire

FIXED_MTIME = 1700000000  # files inside bundles get one fixed time, so unchanged bundles zip alike


def md5_file(path: str) -> str:
    h = hashlib.md5()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 16), b""):
            h.update(chunk)
    return h.hexdigest()


class StoredFile:
    """One file the simulator serves: where it lies on disk and its MD5."""

    def __init__(self, rel, path):
        self.rel = rel
        self.path = path
        self.md5 = md5_file(path)
        self.size = os.path.getsize(path)


class ContentSet:
    """A named set of content that can be assigned to screens."""

    def __init__(self, name):
        self.name = name
        self.entries = []       # manifest entries without URL: filePath, fileName, fileExtension, rel
        self.files = {}         # rel path -> StoredFile
        self.playlists = []     # playlist definitions from the scenario
        self.bundles = {}       # bundle name -> {"encryption": ..., "files": [names]}

    def playlist_file_names(self):
        """File names the player stores the playlists under (DynamicName with .xml -> .json)."""
        out = []
        for p in self.playlists:
            dyn = dynamic_name(p)
            out.append(dyn[:-4] + ".json" if dyn.lower().endswith(".xml") else dyn + ".json")
        return out


def dynamic_name(p: dict) -> str:
    return p.get("dynamicName") or ("%s_%s" % (p["guid"], p["name"]) if p.get("guid") else p["name"])


class Scenario:
    def __init__(self, folder: str, cache_dir: str):
        self.folder = os.path.abspath(folder)
        self.cache_dir = os.path.abspath(cache_dir)
        with open(os.path.join(self.folder, "scenario.json"), encoding="utf-8") as f:
            self.data = json.load(f)
        d = self.data
        self.mandant_id = d["mandant"]["id"]
        self.mandant_name = d["mandant"].get("name", "")
        self.bildschirm_name = d.get("bildschirmName", "")
        self.update_intervall = int(d.get("updateIntervall", 300))
        self.version = int(d.get("version", 1))
        self.schedules = d.get("schedules")
        self.default_content = d.get("defaultContent") or next(iter(d["contents"]))
        self.media_recipes = d.get("media", {})
        self.contents = {name: self._build_content(name, defn) for name, defn in d["contents"].items()}

    # -- sources ------------------------------------------------------------------

    def _source(self, src: str) -> str:
        if src.startswith("media:"):
            name = src[len("media:"):]
            if name not in self.media_recipes:
                raise KeyError("no media recipe named %r" % name)
            return media.ensure_media(self.cache_dir, name, self.media_recipes[name])
        path = os.path.join(self.folder, src)
        if not os.path.isfile(path):
            raise FileNotFoundError(path)
        return path

    def _bundle_inputs(self, defn):
        """(name inside the bundle, source path) pairs of a bundle definition."""
        items = []
        if defn.get("dir"):
            base = os.path.join(self.folder, defn["dir"])
            for dirpath, _dirs, files in os.walk(base):
                for fn in sorted(files):
                    full = os.path.join(dirpath, fn)
                    items.append((os.path.relpath(full, base).replace(os.sep, "/"), full))
        for f in defn.get("files", []):
            if isinstance(f, dict):
                items.append((f["as"], self._source(f["src"])))
            else:
                items.append((f.split(":", 1)[-1].split("/")[-1], self._source(f)))
        return sorted(items)

    # -- building -----------------------------------------------------------------

    def _build_content(self, name, defn) -> ContentSet:
        cs = ContentSet(name)
        password = self.mandant_id.lower()
        for bname, bdef in defn.get("bundles", {}).items():
            path = self._build_bundle(bname, bdef, password)
            rel = "content/%s.xap" % bname
            cs.files[rel] = StoredFile(rel, path)
            cs.entries.append({"filePath": "#contentroot#", "fileName": bname, "fileExtension": ".xap", "rel": rel})
            cs.bundles[bname] = {"encryption": bdef.get("encryption", "zipcrypto"),
                                 "files": [n for n, _ in self._bundle_inputs(bdef)]
                                 + ([bdef["class"].get("file", "spot.class")] if bdef.get("class") else [])}
        for src in defn.get("screens", []):
            fn = src.split(":", 1)[-1].split("/")[-1]
            stem, ext = os.path.splitext(fn)
            rel = "Screens/" + fn
            cs.files[rel] = StoredFile(rel, self._source(src))
            cs.entries.append({"filePath": "#root#\\Screens", "fileName": stem, "fileExtension": ext, "rel": rel})
        for sector_id, src in defn.get("navigation", {}).items():
            rel = "content/Navigation/%s.html" % sector_id
            cs.files[rel] = StoredFile(rel, self._source(src))
            cs.entries.append({"filePath": "#contentroot#\\Navigation", "fileName": sector_id,
                               "fileExtension": ".html", "rel": rel})
        cs.playlists = defn.get("playlists", [])
        return cs

    def _build_bundle(self, bname, bdef, password) -> str:
        inputs = self._bundle_inputs(bdef)
        class_bytes = class_file_bytes(bdef["class"]) if bdef.get("class") else None
        class_name = bdef["class"].get("file", "spot.class") if bdef.get("class") else None
        method = bdef.get("encryption", "zipcrypto")
        h = hashlib.sha256()
        h.update(json.dumps([bname, method, password, class_name]).encode("utf-8"))
        for n, p in inputs:
            h.update(n.encode("utf-8") + b"\0" + md5_file(p).encode("ascii"))
        if class_bytes:
            h.update(class_bytes)
        folder = os.path.join(self.cache_dir, "bundles")
        os.makedirs(folder, exist_ok=True)
        out = os.path.join(folder, "%s-%s.xap" % (bname, h.hexdigest()[:16]))
        if os.path.isfile(out):
            return out
        stage = tempfile.mkdtemp(prefix="stage-", dir=folder)
        tmp_zip = os.path.join(stage, "..", os.path.basename(stage) + ".zip")
        try:
            for n, p in inputs:
                dest = os.path.join(stage, *n.split("/"))
                os.makedirs(os.path.dirname(dest), exist_ok=True)
                shutil.copyfile(p, dest)
            if class_bytes:
                with open(os.path.join(stage, class_name), "wb") as f:
                    f.write(class_bytes)
            for dirpath, _d, files in os.walk(stage):
                for fn in files:
                    os.utime(os.path.join(dirpath, fn), (FIXED_MTIME, FIXED_MTIME))
            names = sorted(os.path.relpath(os.path.join(dp, fn), stage)
                           for dp, _d, fs in os.walk(stage) for fn in fs)
            if method == "aes256":
                cmd = ["7z", "a", "-y", "-bd", "-tzip", "-mem=AES256", "-p" + password, os.path.abspath(tmp_zip)] + names
            elif method == "none":
                cmd = ["zip", "-q", "-X", os.path.abspath(tmp_zip)] + names
            else:
                cmd = ["zip", "-q", "-X", "-P", password, os.path.abspath(tmp_zip)] + names
            proc = subprocess.run(cmd, cwd=stage, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            if proc.returncode != 0:
                raise RuntimeError("zipping bundle %s failed: %s" % (bname, proc.stderr.decode("utf-8", "replace")))
            os.replace(tmp_zip, out)
        finally:
            shutil.rmtree(stage, ignore_errors=True)
            if os.path.exists(tmp_zip):
                os.unlink(tmp_zip)
        return out


# ------------------------------------------------------------------- spot metadata (.class)

SPOT_SERTYPE = "korvalinstudio.Extern.Spots.%s, korvalinstudio.Extern, Culture=neutral, PublicKeyToken=null"


def class_file_bytes(defn: dict) -> bytes:
    """A spot's .class file: SerialisationObject with SerType and the escaped property document."""
    inner_root = ET.Element(defn.get("root", "SpotProperties"))
    for k, v in defn.get("props", {}).items():
        wire.json_to_xml(inner_root, k, v)
    ET.indent(inner_root, space="  ")
    inner = wire.XML_DECL_UTF16 + "\r\n" + ET.tostring(inner_root, encoding="unicode")
    outer = wire.serialise(inner, SPOT_SERTYPE % defn["type"])
    enc = defn.get("encoding", "utf-8-sig")
    if enc == "utf-16":
        return b"\xff\xfe" + outer.encode("utf-16-le")
    if enc == "utf-16-nobom":
        return outer.encode("utf-16-le")
    if enc == "utf-16-be":
        return b"\xfe\xff" + outer.encode("utf-16-be")
    return outer.encode(enc)


# ------------------------------------------------------------------- playlist XML

def _hms_element(parent, name, text):
    h, m, s = wire._hms(text)
    e = ET.SubElement(parent, name)
    for k, v in (("Hours", h), ("Minutes", m), ("Seconds", s), ("Milliseconds", 0)):
        ET.SubElement(e, k).text = str(v)


def _adhoc_xml(parent, block: dict, today: _dt.date):
    b = ET.SubElement(parent, "AdHocBlock")
    ET.SubElement(b, "AdHocContainerId").text = block.get("AdHocContainerId", "")
    date = block.get("date", "today")
    d = today if date == "today" else _dt.date.fromisoformat(date)
    ET.SubElement(b, "Year").text = str(d.year)
    ET.SubElement(b, "Month").text = str(d.month)
    ET.SubElement(b, "Day").text = str(d.day)
    _hms_element(b, "CanStartTime", block.get("canStart", "00:00:00"))
    _hms_element(b, "NeedStartTime", block.get("needStart", "23:59:59"))
    for cont in block.get("containers", []):
        c = ET.SubElement(b, "Containers")
        ET.SubElement(c, "Id").text = cont.get("Id", "")
        for entry in cont.get("contents", []):
            cl = ET.SubElement(c, "ContentList")
            ET.SubElement(cl, "Id").text = entry.get("Id", "")
            wire.json_to_xml(cl, "Xap", entry["Xap"])


def playlist_xml(p: dict, today: _dt.date) -> ET.Element:
    """One <Playlist> element in the shape the player's library reads after converting it to JSON."""
    pl = ET.Element("Playlist")
    ET.SubElement(pl, "DynamicName").text = dynamic_name(p)
    ET.SubElement(pl, "EinteilungName").text = p["name"]
    if p.get("type") is not None:
        ET.SubElement(pl, "Type").text = str(p["type"])
    for k, v in p.get("extra", {}).items():
        wire.json_to_xml(pl, k, v)
    lay = p.get("layout")
    head = ET.SubElement(pl, "Head")
    sw = ET.SubElement(head, "Switch")
    layouts = ET.SubElement(sw, "Layouts")
    if lay:
        le = ET.SubElement(layouts, "Layout")
        ET.SubElement(le, "Name").text = lay.get("name", p["name"])
        ET.SubElement(le, "BackgroundFile").text = lay.get("backgroundFile", "")
        ET.SubElement(le, "Backcolor").text = lay.get("backcolor", "#FF000000")
        regs = ET.SubElement(le, "Regionen")
        for r in lay.get("regions", []):
            wire.json_to_xml(regs, "Region", r)
    body = ET.SubElement(pl, "Body")
    ex = ET.SubElement(ET.SubElement(body, "Exclusives"), "Exclusive")
    par = ET.SubElement(ET.SubElement(ex, "Pars"), "Par")
    seqs = ET.SubElement(par, "Sequenzen")
    for s in p.get("sequences", []):
        se = ET.SubElement(seqs, "Sequenz")
        if s.get("region") is not None:
            ET.SubElement(se, "Region").text = str(s["region"])
        content = ET.SubElement(se, "Content")
        for spot in s.get("spots", []):
            wire.json_to_xml(content, "Spot", spot)
        adhoc = ET.SubElement(se, "AdHocContent")
        for block in s.get("adHoc", []):
            _adhoc_xml(adhoc, block, today)
    return pl

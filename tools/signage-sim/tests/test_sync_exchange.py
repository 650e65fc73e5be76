"""PlayerStart / Update / SendEvents and content files, through real HTTP."""

import base64
import hashlib
import io
import os
import re
import subprocess
import tempfile
import zipfile
import xml.etree.ElementTree as ET

from simlib import wire

from .harness import SimTestCase, new_kennung, status_record, xml_to_json


class AssignedDeviceTest(SimTestCase):
    extra_args = ("--assign-all",)

    def test_update_answer_layers_manifest_and_playlists(self):
        k = new_kennung()
        self.assertEqual(self.sim.player_start(k)[0], 200)
        status, _h, body = self.sim.update_raw(k)
        self.assertEqual(status, 200)

        # Outer layers: SOAP -> UpdateResult -> Base64 -> Windows-1252 -> SerialisationObject -> SerContent.
        soap = ET.fromstring(wire.strip_decl(body.decode("utf-8")))
        result = next(wire.iter_local(soap, "UpdateResult"))
        self.assertEqual(wire.ns_of(result.tag), wire.DEFAULT_NAMESPACE)
        raw = base64.b64decode(result.text)
        self.assertIn(b"\x96", raw, "the en dash of the tenant name travels as the Windows-1252 byte 0x96")
        serialised = wire.cp1252_decode(raw)
        self.assertTrue(serialised.startswith(wire.XML_DECL_UTF16 + "\r\n<SerialisationObject"))
        outer = ET.fromstring(wire.strip_decl(serialised))
        self.assertEqual(wire.text_of(outer, "SerType"), wire.UPDATE_RESPONSE_SERTYPE)
        inner = ET.fromstring(wire.strip_decl(wire.child(outer, "SerContent").text))

        values = {wire.local(c.tag): wire.inner_text(c) for c in wire.children(inner) if not wire.children(c)}
        self.assertEqual(values["Update"], "true")
        self.assertEqual(values["MandantName"], "Café Müller – Filiale Nord")
        self.assertEqual(values["BildschirmName"], "Foyer Süd")
        self.assertRegex(values["ServerTimeUTC"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")
        mandant = values["MandantId"]
        for name in ("StartupTimes", "ShutDownTimes", "SignageOsTimes"):
            self.assertIsNotNone(wire.child(inner, name), name)

        # Every manifest file is served with the bytes its MD5 names; bundles open with the tenant id.
        entries = list(wire.iter_local(inner, "DataServiceGetUpdateFile"))
        self.assertGreaterEqual(len(entries), 10)
        bundle_files = {}
        for e in entries:
            self.assertEqual(wire.text_of(e, "UpdateTyp"), "0")
            st, _h, data = self.sim.get_url(wire.text_of(e, "FileUrl"))
            self.assertEqual(st, 200)
            self.assertEqual(hashlib.md5(data).hexdigest(), wire.text_of(e, "FileHashKey").lower(),
                             wire.text_of(e, "FileName"))
            if wire.text_of(e, "FileExtension") == ".xap":
                bundle_files[wire.text_of(e, "FileName")] = self._unzip(data, mandant.lower())
        kinds = {b: self._check_spot_class(b, files) for b, files in bundle_files.items()}
        self.assertEqual(kinds, {"Willkommen": "ImageSlideShow", "Preisliste": "Xps", "Imagefilm": "Video",
                                 "Webseite": "Html", "Uhr": "Html", "Laufband": "News", "Nachrichten": "Html",
                                 "Aktion": "Image"})
        nav_pages = {wire.text_of(e, "FileName"): self.sim.get_url(wire.text_of(e, "FileUrl"))[2].decode()
                     for e in entries if wire.text_of(e, "FilePath") == "#contentroot#\\Navigation"}
        screens = {wire.text_of(e, "FileName") + wire.text_of(e, "FileExtension")
                   for e in entries if wire.text_of(e, "FilePath") == "#root#\\Screens"}

        # Playlists, converted as the player converts them, refer only to what the manifest delivers.
        playlists = [xml_to_json(p) for pl in wire.iter_local(inner, "Playlists") for p in wire.children(pl)]
        names = {p["EinteilungName"] for p in playlists}
        self.assertEqual(names, {"Start.xml", "Info.xml"})
        self.assertEqual([p["Type"] for p in playlists if p["EinteilungName"] == "Start.xml"], ["Idle"])
        for p in playlists:
            layout = p["Head"]["Switch"]["Layouts"][0]
            self.assertIn(layout["BackgroundFile"], screens)
            regions = {r["Id"]: r for r in layout["Regionen"]}
            for r in regions.values():
                if r["HintergrundImage"]:
                    self.assertIn(r["HintergrundImage"], screens)
                if r["SektorTyp"] == 8:
                    target = re.search(r"loadplaylist\w*\(\s*'([^']*)'", nav_pages[r["Id"]]).group(1)
                    self.assertIn(target, names)
            for seq in p["Body"]["Exclusives"][0]["Pars"][0]["Sequenzen"]:
                self.assertIn(seq["Region"], regions)
                for spot in seq["Content"]:
                    self.assertIn(spot["Source"], bundle_files)
                for block in seq["AdHocContent"]:
                    self.assertIn(block["Containers"]["ContentList"]["Xap"]["Source"], bundle_files)

        st = self.sim.state()["kennungen"][k]
        self.assertEqual(st["lastUpdate"]["problems"], [])
        self.assertEqual(st["requests"], {"PlayerStart": 1, "Update": 1, "SendEvents": 0})

    @staticmethod
    def _unzip(data, password):
        """A bundle's entries (name -> bytes), read with the password (ZipCrypto here, AES through 7z)."""
        with zipfile.ZipFile(io.BytesIO(data)) as z:
            if not any(i.compress_type == 99 for i in z.infolist()):
                return {n: z.read(n, pwd=password.encode()) for n in z.namelist() if not n.endswith("/")}
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "b.zip")
            with open(path, "wb") as f:
                f.write(data)
            subprocess.run(["7z", "x", "-y", "-p" + password, "-o" + os.path.join(tmp, "x"), path], check=True,
                           stdout=subprocess.DEVNULL)
            out = {}
            for dp, _d, files in os.walk(os.path.join(tmp, "x")):
                for fn in files:
                    with open(os.path.join(dp, fn), "rb") as f:
                        out[os.path.relpath(os.path.join(dp, fn), os.path.join(tmp, "x"))] = f.read()
            return out

    def _check_spot_class(self, bundle, files):
        """The bundle's .class names a known spot type and only files the bundle holds."""
        data = files["spot.class"]
        for bom, codec in ((b"\xff\xfe", "utf-16-le"), (b"\xef\xbb\xbf", "utf-8")):
            if data.startswith(bom):
                text = data[len(bom):].decode(codec)
                break
        else:
            text = data.decode("utf-8")
        outer = ET.fromstring(wire.strip_decl(text))
        kind = wire.text_of(outer, "SerType").split(",")[0].rsplit(".", 1)[-1]
        self.assertIn(kind, {"Image", "ImageSlideShow", "Xps", "Html", "News", "Video"}, bundle)
        props = ET.fromstring(wire.strip_decl(wire.child(outer, "SerContent").text))
        named = [wire.text_of(props, "StartFileName"), wire.text_of(props, "StartFrameImageFileName")]
        named += [wire.inner_text(c) for c in wire.children(wire.child(props, "FileNameList"))] \
            if wire.child(props, "FileNameList") is not None else []
        for name in filter(None, named):
            self.assertIn(name, files, bundle)
        self.assertTrue(any(not n.endswith(".class") for n in files), bundle)
        return kind

    def test_version_force_and_bump_decide_update(self):
        k = new_kennung()
        first = self.sim.update(k, version=0)
        v = int(wire.text_of(first, "BildschirmVersionsnummer"))
        all_files = len(self.sim.state()["contents"]["demo"]["files"])
        cases = [
            # (what happens first, reported version, force, expected Update, files listed)
            ("same version", v, False, "false", 0),
            ("force flag", v, True, "true", all_files),
        ]
        for label, reported, force, update, files in cases:
            with self.subTest(label):
                ans = self.sim.update(k, version=reported, force=force)
                self.assertEqual(wire.text_of(ans, "Update"), update)
                self.assertEqual(len(list(wire.iter_local(ans, "DataServiceGetUpdateFile"))), files)
        bumped = self.sim.admin("bump", {"kennung": k})["version"]
        ans = self.sim.update(k, version=v)
        self.assertEqual((wire.text_of(ans, "Update"), int(wire.text_of(ans, "BildschirmVersionsnummer"))),
                         ("true", bumped))

    def test_send_events_acks_ids_and_records_them(self):
        k = new_kennung()
        self.sim.update(k)
        events = [{"EventId": "0f8fad5b-d9cb-469f-a165-70867728950%d" % i, "EventTime": "2026-01-05T10:00:0%d.250Z" % i,
                   "EventType": str(1 + i % 2),
                   "EventInfo": {"AdHocContentId": "c0ffee00-cccc-4bbb-8ccc-000000000003",
                                 "AdHocContainerId": "c0ffee00-aaaa-4bbb-8ccc-000000000001",
                                 "AdHocBlockId": "c0ffee00-bbbb-4bbb-8ccc-000000000002",
                                 "SpotId": "3d1c5e0a-1111-4b7e-8a20-0000000000a1"}} for i in range(3)]
        status, guids = self.sim.send_events(events)
        self.assertEqual(status, 200)
        self.assertEqual(guids, [e["EventId"] for e in events])
        got = [e for e in self.sim.state()["events"] if e["kennung"] == k]
        self.assertEqual([(e["EventId"], e["EventType"], e["EventInfo"]["SpotId"]) for e in got],
                         [(e["EventId"], e["EventType"], e["EventInfo"]["SpotId"]) for e in events])

        self.sim.admin("settings", {"all": True, "ackLimit": 1})
        try:
            status, guids = self.sim.send_events(events[:2])
            self.assertEqual(guids, [events[0]["EventId"]])
        finally:
            self.sim.admin("settings", {"all": True, "clear": True})


class UnassignedDeviceTest(SimTestCase):
    def test_unlinked_device_gets_no_content_until_assigned(self):
        k = new_kennung()
        ans = self.sim.update(k, version=0)
        self.assertEqual({n: wire.text_of(ans, n) for n in ("Update", "BildschirmVersionsnummer", "MandantId",
                                                              "BildschirmName", "MandantName", "SendScreenshot")},
                         {"Update": "false", "BildschirmVersionsnummer": "0", "MandantId": wire.ZERO_GUID,
                          "BildschirmName": "", "MandantName": "", "SendScreenshot": "false"})
        self.assertEqual(list(wire.iter_local(ans, "DataServiceGetUpdateFile")), [])
        self.assertIsNone(wire.child(ans, "StartupTimes"))

        version = self.sim.admin("assign", {"kennung": k, "content": "mini", "bildschirmName": "Kasse 2"})["version"]
        ans = self.sim.update(k, version=0)
        self.assertEqual((wire.text_of(ans, "Update"), wire.text_of(ans, "BildschirmName")), ("true", "Kasse 2"))
        self.assertEqual(int(wire.text_of(ans, "BildschirmVersionsnummer")), version)
        files = [wire.text_of(e, "FileName") for e in wire.iter_local(ans, "DataServiceGetUpdateFile")]
        self.assertEqual(files, ["Pause", "background"])

        # Unlinking with wipe: one answer that deletes what the screen had, then nothing.
        self.sim.admin("unassign", {"kennung": k, "wipe": True})
        ans = self.sim.update(k, version=version)
        deletes = [(wire.text_of(e, "UpdateTyp"), wire.text_of(e, "FilePath"), wire.text_of(e, "FileName"))
                   for e in wire.iter_local(ans, "DataServiceGetUpdateFile")]
        self.assertEqual(wire.text_of(ans, "Update"), "true")
        self.assertEqual(deletes, [("1", "#contentroot#", "Pause"), ("1", "#root#\\Screens", "background"),
                                   ("1", "#playlistroot#", "0B1C2D3E-4F50-4617-8293-A4B5C6D7E8F9_Pause")])
        again = self.sim.update(k, version=int(wire.text_of(ans, "BildschirmVersionsnummer")))
        self.assertEqual(wire.text_of(again, "Update"), "false")

    def test_nonconforming_requests_are_refused_or_flagged(self):
        k = new_kennung()
        cases = [
            ("wrong SOAPAction", dict(action='"http://other/Update"'), 500),
            ("unknown operation", dict(op="Reboot"), 500),
        ]
        for label, kw, expected in cases:
            with self.subTest(label):
                status, _h, body = self.sim.soap(kw.get("op", "Update"), "<req/>", action=kw.get("action"))
                self.assertEqual(status, expected)
                self.assertIn(b"<faultstring>", body)
        # A request with a malformed status value is answered, and the fault is kept for inspection.
        status = status_record(k)
        status["Date"] = "2026-01-05 10:00:00"
        req = wire.encode_update_request(status)
        status, _h, _b = self.sim.soap("Update", "<req>%s</req>" % req, path="/")
        self.assertEqual(status, 200)
        problems = self.sim.state()["kennungen"][k]["lastUpdate"]["problems"]
        self.assertTrue(any("Date" in p for p in problems), problems)


"""Admin switching, fault injection, screenshot and log-upload receivers."""

import base64
import binascii
import datetime as dt
import hashlib
import http.client
import io
import json
import os
import time
import zipfile
import xml.etree.ElementTree as ET

from simlib import wire

from .harness import SimTestCase, multipart, new_kennung, png_bytes


def _update_outcome(sim, k):
    """How a player would see the next Update: (HTTP status, error type or None, seconds, inner root)."""
    t0 = time.monotonic()
    try:
        status, _h, body = sim.update_raw(k)
    except http.client.IncompleteRead:
        return None, "IncompleteRead", time.monotonic() - t0, None
    elapsed = time.monotonic() - t0
    if status != 200:
        return status, None, elapsed, None
    try:
        return status, None, elapsed, wire.decode_update_response(body)[1]
    except (ET.ParseError, binascii.Error, ValueError) as e:
        return status, type(e).__name__, elapsed, None


def _first_file(sim, inner):
    e = next(wire.iter_local(inner, "DataServiceGetUpdateFile"))
    try:
        st, _h, data = sim.get_url(wire.text_of(e, "FileUrl"))
    except http.client.IncompleteRead:
        return "IncompleteRead"
    return "match" if hashlib.md5(data).hexdigest() == wire.text_of(e, "FileHashKey").lower() else "mismatch"


class FaultInjectionTest(SimTestCase):
    extra_args = ("--assign-all",)

    def test_each_fault_hits_the_next_matching_request_only(self):
        # (fault, what the faulty call shows)
        cases = [
            ({"kind": "http500", "target": "Update"}, lambda o: o[0] == 500),
            ({"kind": "slow", "target": "Update", "seconds": 1.2}, lambda o: o[0] == 200 and o[2] >= 1.2),
            ({"kind": "cutoff", "target": "Update"}, lambda o: o[1] == "IncompleteRead"),
            ({"kind": "malformed", "target": "Update"}, lambda o: o[1] == "ParseError"),
            ({"kind": "malformed", "target": "Update", "layer": "base64"}, lambda o: o[1] == "Error"),
            ({"kind": "malformed", "target": "Update", "layer": "serialisation"}, lambda o: o[1] == "ParseError"),
            ({"kind": "malformed", "target": "Update", "layer": "inner"}, lambda o: o[1] == "ParseError"),
            ({"kind": "wrongmd5", "target": "Update"}, lambda o: _first_file(self.sim, o[3]) == "mismatch"),
            ({"kind": "http500", "target": "soap"}, lambda o: o[0] == 500),
        ]
        for fault, faulty in cases:
            with self.subTest(**{k: v for k, v in fault.items() if k != "seconds"}):
                k = new_kennung()
                self.sim.admin("fault", fault)
                self.assertTrue(faulty(_update_outcome(self.sim, k)))
                status, err, _t, inner = _update_outcome(self.sim, k)
                self.assertEqual((status, err), (200, None), "the fault is used up after one request")
                self.assertEqual(_first_file(self.sim, inner), "match")

    def test_file_faults_and_scoping(self):
        k = new_kennung()
        inner = self.sim.update(k)
        cases = [({"kind": "wrongmd5"}, "mismatch"), ({"kind": "cutoff", "target": "files"}, "IncompleteRead"),
                 ({"kind": "malformed", "target": "files"}, "mismatch")]
        for fault, seen in cases:
            with self.subTest(**fault):
                self.sim.admin("fault", fault)
                self.assertEqual(_first_file(self.sim, inner), seen)
                self.assertEqual(_first_file(self.sim, inner), "match")

        # Until cleared, and only for the Kennung named.
        other = new_kennung()
        self.sim.admin("fault", {"kind": "http500", "target": "Update", "count": None, "kennung": k})
        self.assertEqual([_update_outcome(self.sim, k)[0] for _ in range(3)], [500, 500, 500])
        self.assertEqual(_update_outcome(self.sim, other)[0], 200)
        self.assertEqual(self.sim.state()["faults"][0]["hits"], 3)
        self.sim.admin("faults/clear")
        self.assertEqual(_update_outcome(self.sim, k)[0], 200)

    def test_send_events_fault(self):
        self.sim.update(new_kennung())
        self.sim.admin("fault", {"kind": "http500", "target": "SendEvents"})
        ev = {"EventId": "0f8fad5b-d9cb-469f-a165-708677289599", "EventTime": "2026-01-05T10:00:00.000Z",
              "EventType": "1", "EventInfo": {}}
        self.assertEqual(self.sim.send_events([ev]), (500, None))
        self.assertEqual(self.sim.send_events([ev]), (200, [ev["EventId"]]))

    def test_bad_admin_input_is_refused(self):
        for path, body in [("fault", {"kind": "explode"}), ("fault", {"kind": "slow", "target": "nowhere"}),
                           ("assign", {"kennung": "X", "content": "nope"}), ("assign", {}),
                           ("settings", {"all": True, "colour": "red"})]:
            with self.subTest(path=path, body=body):
                self.assertFalse(self.sim.admin(path, body, expect=400)["ok"])


class AnswerSettingsTest(SimTestCase):
    extra_args = ("--assign-all",)

    def test_settings_and_schedules_reach_the_answer(self):
        now = dt.datetime.now(dt.timezone.utc)
        cases = [
            ({"lock": True}, lambda a: wire.text_of(a, "Lock") == "true"),
            ({"updateIntervall": 900}, lambda a: wire.text_of(a, "UpdateIntervall") == "900"),
            ({"serverTimeOffset": -120}, lambda a: abs((dt.datetime.fromisoformat(
                wire.text_of(a, "ServerTimeUTC").replace("Z", "+00:00")) - now).total_seconds() + 120) < 30),
            ({"serverTimeStyle": "local"}, lambda a: not wire.text_of(a, "ServerTimeUTC").endswith("Z")),
        ]
        for settings, check in cases:
            with self.subTest(**settings):
                k = new_kennung()
                self.sim.admin("settings", dict(settings, kennung=k))
                self.assertTrue(check(self.sim.update(k)))

        k = new_kennung()
        self.sim.admin("schedule", {"kennung": k, "legacyNames": True,
                                    "startupTimes": {"Monday": "07:30"}, "shutDownTimes": {"Monday": "19:00:15"},
                                    "signageOsTimes": [{"weekdays": "all", "onIn": -60, "offIn": 3600, "volume": 30}]})
        ans = self.sim.update(k)
        self.assertIsNone(wire.child(ans, "StartupTimes"))
        monday = wire.child(wire.child(ans, "Endzeiten"), "Monday")
        self.assertEqual([wire.text_of(monday, n) for n in ("IsNever", "Hours", "Minutes", "Seconds")],
                         ["false", "19", "0", "15"])
        sunday = wire.child(wire.child(ans, "Startzeiten"), "Sunday")
        self.assertEqual(wire.text_of(sunday, "IsNever"), "true")
        window = wire.child(wire.child(ans, "SignageOsTimes"), "SignageOsOnOffTime")
        self.assertEqual([wire.inner_text(d) for d in wire.children(wire.child(window, "Weekdays"))],
                         wire.DAY_TOKENS)
        on = dt.datetime.strptime(wire.text_of(window, "TimeOn"), "%H:%M:%S")
        expected = dt.datetime.now() - dt.timedelta(seconds=60)
        delta = (on - expected.replace(year=1900, month=1, day=1, microsecond=0)).total_seconds() % 86400
        self.assertTrue(delta < 10 or delta > 86390, (wire.text_of(window, "TimeOn"), expected))
        self.assertEqual(wire.text_of(window, "Volume"), "30")

    def test_switching_content_of_all_and_of_one(self):
        a, b = new_kennung(), new_kennung()
        for k in (a, b):
            self.sim.update(k)
        v = self.sim.admin("assign", {"all": True, "content": "mini"})["version"]
        self.sim.admin("assign", {"kennung": b, "content": "demo"})
        got = {}
        for k in (a, b):
            ans = self.sim.update(k, version=1)
            got[k] = (wire.text_of(ans, "Update"),
                      [xml_name(p) for p in wire.iter_local(ans, "Playlist")])
        self.assertEqual(got[a], ("true", ["Pause.xml"]))
        self.assertEqual(got[b], ("true", ["Start.xml", "Info.xml"]))
        self.assertEqual(wire.text_of(self.sim.update(a, version=v), "Update"), "false")
        self.sim.admin("unassign", {"all": True})
        ans = self.sim.update(b, version=0)
        self.assertEqual((wire.text_of(ans, "Update"), wire.text_of(ans, "MandantId")), ("false", wire.ZERO_GUID))


def xml_name(playlist_el):
    return wire.text_of(playlist_el, "EinteilungName")


class ReceiverTest(SimTestCase):
    extra_args = ("--assign-all",)

    def test_screenshot_session_request_and_pictures(self):
        k = new_kennung()
        self.sim.admin("screenshot", {"kennung": k, "interval": 3, "lifetime": 10, "stopAfter": 2,
                                      "sessionId": "sess-1"})
        ans = self.sim.update(k)
        self.assertEqual([wire.text_of(ans, n) for n in ("SendScreenshot", "ScreenshotSessionId",
                                                        "ScreenshotIntervalInSeconds",
                                                        "ScreenshotSessionLifetimeInSeconds")],
                         ["true", "sess-1", "3", "10"])
        url = wire.text_of(ans, "ScreenshotUrl")
        self.assertEqual(wire.text_of(self.sim.update(k), "SendScreenshot"), "false", "one answer carries it")

        path = url[len("http://127.0.0.1:%d" % self.sim.port):]
        stops = []
        for seq in (1, 2):
            msg = {"SessionId": "sess-1", "MandantId": "6F9619FF-8B86-4D11-B42D-00C04FC964FF", "PlayerId": k,
                   "ScreenshotBase64": "data:image/png;base64," + base64.b64encode(png_bytes()).decode(),
                   "SequenceNo": seq}
            status, _h, body = self.sim.request("POST", path, json.dumps(msg).encode(),
                                                {"Content-Type": "application/json; charset=utf-8",
                                                 "Accept": "application/json"})
            self.assertEqual(status, 200)
            stops.append(json.loads(body)["payload"][0]["stopUpload"])
        self.assertEqual(stops, [False, True])
        shots = [s for s in self.sim.state()["screenshots"] if s["kennung"] == k]
        self.assertEqual([(s["sequenceNo"], s["problems"]) for s in shots], [(1, []), (2, [])])
        with open(os.path.join(self.sim.out, "screenshots", shots[0]["file"]), "rb") as f:
            self.assertEqual(f.read(), png_bytes())

        # A request for every answer stays until it is withdrawn.
        self.sim.admin("screenshot", {"kennung": k, "answers": 0})
        self.assertEqual([wire.text_of(self.sim.update(k), "SendScreenshot") for _ in range(2)], ["true", "true"])
        self.sim.admin("screenshot", {"kennung": k, "cancel": True})
        self.assertEqual(wire.text_of(self.sim.update(k), "SendScreenshot"), "false")

    def test_log_upload_request_and_multipart_receipt(self):
        k = new_kennung()
        self.sim.admin("logupload", {"kennung": k, "trailingSlash": True})
        ans = self.sim.update(k)
        self.assertEqual(wire.text_of(ans, "SendLogFiles"), "true")
        endpoint = wire.text_of(ans, "SendLogUrl").rstrip("/") + "/uploadlog"
        path = endpoint[len("http://127.0.0.1:%d" % self.sim.port):]
        buf = io.BytesIO()
        with zipfile.ZipFile(buf, "w") as z:
            z.writestr("diagnose.txt", "QIRO Diagnose\nZeile 2 – äöü\n")
        for secret, expected in (("7e1d3f60-5c2b-4a8e-9f07-c3d6e2a15b94", 200), ("falsch", 401)):
            with self.subTest(secret=secret):
                body, ctype = multipart({"Kennung": k, "ApiSecret": secret},
                                        {"LogFile": ("logs.zip", "application/octet-stream", buf.getvalue())})
                status, _h, _b = self.sim.request("POST", path, body, {"Content-Type": ctype})
                self.assertEqual(status, expected)
        ups = [u for u in self.sim.state()["uploads"] if u["kennung"] == k]
        text = "QIRO Diagnose\nZeile 2 – äöü\n"
        self.assertEqual([(u["secretOk"], u["entries"], u["text"]) for u in ups],
                         [(True, ["diagnose.txt"], text), (False, ["diagnose.txt"], text)])
        self.assertEqual(ups[0]["problems"], [])
        self.assertTrue(os.path.isfile(os.path.join(self.sim.out, "uploads", ups[0]["file"])))

"""The HTTP side of the simulator: SOAP endpoint, content files, screenshot and log receivers, admin API."""

import base64
import copy
import datetime as _dt
import email.parser
import email.policy
import io
import json
import os
import re
import threading
import time
import uuid
import zipfile
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import unquote, urlsplit

from . import hours
from . import scenario as scen
from . import update as upd
from . import wire

SOAP_PATHS = ("/QirService.asmx", "/")
SCREENSHOT_PATH = "/screenshot"
UPLOAD_PATH = "/uploadlog"
FILES_PREFIX = "/files/"
DEFAULT_LOG_SECRET = "7e1d3f60-5c2b-4a8e-9f07-c3d6e2a15b94"

# Faults that shape how a body streams: "drip" sends it slowly, "endless" never ends it.
STREAM_FAULTS = ("drip", "endless")
FAULT_KINDS = ("http500", "http404", "slow", "cutoff", "wrongmd5", "malformed") + STREAM_FAULTS
FAULT_TARGETS = ("soap", "PlayerStart", "Update", "SendEvents", "files", "screenshot", "uploadlog", "manifest",
                 "artifact", "any")
MALFORMED_LAYERS = ("envelope", "base64", "serialisation", "inner")
WEEKDAYS_ALL = list(wire.DAY_TOKENS)


def _now():
    return _dt.datetime.now(_dt.timezone.utc)


class Fault:
    def __init__(self, defn: dict, fid: int):
        self.id = fid
        self.kind = defn.get("kind")
        if self.kind not in FAULT_KINDS:
            raise ValueError("kind must be one of %s" % (FAULT_KINDS,))
        default_target = "files" if self.kind == "wrongmd5" else "soap"
        self.target = defn.get("target", default_target)
        if self.target not in FAULT_TARGETS:
            raise ValueError("target must be one of %s" % (FAULT_TARGETS,))
        count = defn.get("count", 1)
        self.remaining = None if count in (None, 0, "untilCleared") else int(count)
        self.seconds = float(defn.get("seconds", 5))
        self.layer = defn.get("layer", "envelope")
        if self.layer not in MALFORMED_LAYERS:
            raise ValueError("layer must be one of %s" % (MALFORMED_LAYERS,))
        self.kennung = defn.get("kennung")
        self.after = int(defn.get("after") or 0)
        if self.after < 0:
            raise ValueError("after must be 0 or more")
        self.passed = 0              # matching requests let through before the fault starts
        self.hits = 0

    def matches(self, target: str, kennung=None) -> bool:
        if self.kennung and (not kennung or self.kennung.lower() != kennung.lower()):
            return False
        if self.target == "any" or self.target == target:
            return True
        return self.target == "soap" and target in ("PlayerStart", "Update", "SendEvents")

    def to_json(self):
        return {"id": self.id, "kind": self.kind, "target": self.target, "remaining": self.remaining,
                "seconds": self.seconds, "layer": self.layer, "kennung": self.kennung, "after": self.after,
                "hits": self.hits}


class Screen:
    """What the simulator knows about one Kennung."""

    def __init__(self, kennung):
        self.kennung = kennung
        self.content = None          # assigned content set name, None = unassigned
        self.version = 0
        self.bildschirm_name = None
        self.explicit = False        # assigned by the admin API (not by "all")
        self.wipe = None             # content set whose files the next answer deletes
        self.settings = {}           # per-screen overrides: updateIntervall, lock, serverTimeOffset, ...
        self.schedules = None
        self.screenshot = None       # pending screenshot request
        self.logupload = None        # pending log-upload request
        self.counts = {"PlayerStart": 0, "Update": 0, "SendEvents": 0}
        self.last_player_start = None
        self.last_update = None
        self.last_answer = None
        self.reported_version = None
        self.last_shot = None


class SimState:
    def __init__(self, sc: scen.Scenario, out_dir: str, namespace: str, assign_all: bool,
                 log_secret: str = DEFAULT_LOG_SECRET, update_feed: upd.UpdateFeed = None):
        self.lock = threading.RLock()
        self.scenario = sc
        self.out_dir = out_dir
        self.namespace = namespace
        self.log_secret = log_secret
        self.port = 0
        self.version_counter = sc.version
        self.all_content = sc.default_content if assign_all else None
        self.all_version = sc.version
        self.all_settings = {}
        self.all_schedules = None
        self.all_screenshot = None
        self.all_logupload = None
        self.screens = {}
        self.faults = []
        self.fault_seq = 0
        self.seq = 0
        self.requests = []
        self.events = []
        self.acked = set()
        self.screenshots = []
        self.uploads = []
        self.file_gets = {}
        self.last_update_kennung = None
        self.update = update_feed if update_feed is not None else upd.UpdateFeed(out_dir)
        for sub in ("requests", "screenshots", "uploads"):
            os.makedirs(os.path.join(out_dir, sub), exist_ok=True)

    # -- helpers -------------------------------------------------------------------

    @property
    def base_url(self):
        return "http://127.0.0.1:%d" % self.port

    def next_version(self):
        self.version_counter += 1
        return self.version_counter

    def screen(self, kennung) -> Screen:
        key = kennung.upper()
        s = self.screens.get(key)
        if s is None:
            s = self.screens[key] = Screen(kennung)
        return s

    def effective(self, s: Screen):
        """(content name or None, version) of a screen, counting the assignment to all."""
        if s.content:
            return s.content, s.version
        if self.all_content and not s.explicit:
            return self.all_content, self.all_version
        return None, s.version

    def effective_schedules(self, s: Screen):
        """The schedules an assigned screen's answers carry: its own, those given for all, or the scenario's."""
        if s.schedules is not None:
            return s.schedules
        return self.all_schedules if self.all_schedules is not None else self.scenario.schedules

    def hours_json(self, schedules, assigned=True):
        """The operating hours a player holding the schedules is in now (None when it gets none)."""
        if not assigned:
            return None
        return hours.hours_at(schedules, _dt.datetime.now())

    def take_fault(self, target, kennung=None):
        with self.lock:
            for f in self.faults:
                if f.matches(target, kennung):
                    if f.passed < f.after:
                        f.passed += 1
                        continue
                    f.hits += 1
                    if f.remaining is not None:
                        f.remaining -= 1
                        if f.remaining <= 0:
                            self.faults.remove(f)
                    return f
        return None

    def record(self, kind, data: dict, raw: bytes = None):
        with self.lock:
            self.seq += 1
            entry = {"seq": self.seq, "time": wire.iso_utc(_now()), "kind": kind}
            entry.update(data)
            self.requests.append(entry)
            if len(self.requests) > 2000:
                del self.requests[:500]
            with open(os.path.join(self.out_dir, "received.jsonl"), "a", encoding="utf-8") as f:
                f.write(json.dumps(entry, ensure_ascii=False) + "\n")
            if raw is not None:
                with open(os.path.join(self.out_dir, "requests", "%05d_%s.xml" % (self.seq, kind)), "wb") as f:
                    f.write(raw)
            return entry

    # -- Update answer ---------------------------------------------------------------

    def _setting(self, s: Screen, key, default):
        if key in s.settings:
            return s.settings[key]
        return self.all_settings.get(key, default)

    def _pending(self, s: Screen, attr):
        """The screenshot/log request a screen's next answer carries, counting it as given once.

        A request made for one screen is dropped after its "answers" count; one made for all
        screens is given that many times to each screen. "answers" 0 or null: until replaced.
        """
        own = getattr(s, attr)
        req = own if own is not None else getattr(self, "all_" + attr)
        if req is None:
            return None
        limit = req.get("answers")
        if limit:
            given = req.setdefault("_given", {})
            key = s.kennung.upper()
            if given.get(key, 0) >= int(limit):
                if own is not None:
                    setattr(s, attr, None)
                return None
            given[key] = given.get(key, 0) + 1
        return req

    def build_update_answer(self, s: Screen, reported_version, force: bool, wrong_md5=False):
        """(inner document text, summary dict) for the Update answer of screen s."""
        sc = self.scenario
        now = _now() + _dt.timedelta(seconds=float(self._setting(s, "serverTimeOffset", 0)))
        content_name, version = self.effective(s)
        values = {}
        manifest, playlists = [], []
        if content_name is None:
            # A device nobody has linked yet: no content, no names, zero tenant.
            update = bool(s.wipe)
            version_out = version if s.wipe else 0
            values.update({"Update": update, "BildschirmVersionsnummer": version_out, "MandantId": wire.ZERO_GUID,
                           "BildschirmName": "", "MandantName": ""})
        else:
            update = force or reported_version != version
            values.update({"Update": update, "BildschirmVersionsnummer": version, "MandantId": sc.mandant_id,
                           "BildschirmName": s.bildschirm_name or sc.bildschirm_name, "MandantName": sc.mandant_name})
        values["UpdateIntervall"] = int(self._setting(s, "updateIntervall",
                                                      sc.update_intervall if content_name else 30))
        values["Lock"] = bool(self._setting(s, "lock", False))
        shot = self._pending(s, "screenshot") if content_name else None
        if shot is not None:
            s.last_shot = shot
        values["SendScreenshot"] = shot is not None
        values["ScreenshotUrl"] = self.base_url + SCREENSHOT_PATH if shot else ""
        values["ScreenshotSessionId"] = shot["sessionId"] if shot else ""
        values["ScreenshotIntervalInSeconds"] = shot["interval"] if shot else 10
        values["ScreenshotSessionLifetimeInSeconds"] = shot["lifetime"] if shot else 60
        logreq = self._pending(s, "logupload") if content_name else None
        values["SendLogFiles"] = logreq is not None
        values["SendLogUrl"] = (self.base_url + ("/" if logreq.get("trailingSlash") else "")) if logreq else ""
        values["ServerTimeUTC"] = wire.server_time_text(now, self._setting(s, "serverTimeStyle", "utc-ms"))
        schedules = self.effective_schedules(s) if content_name else None
        if update and s.wipe:
            old = sc.contents[s.wipe]
            for e in old.entries:
                manifest.append({"updateTyp": 1, "filePath": e["filePath"], "fileName": e["fileName"],
                                 "fileExtension": e["fileExtension"]})
            for fn in old.playlist_file_names():
                manifest.append({"updateTyp": 1, "filePath": "#playlistroot#", "fileName": fn[:-5],
                                 "fileExtension": ".json"})
        if update and content_name:
            cs = sc.contents[content_name]
            for e in cs.entries:
                f = cs.files[e["rel"]]
                md5 = f.md5.upper()
                if wrong_md5:
                    md5 = ("0" if md5[0] != "0" else "1") + md5[1:]
                manifest.append({"updateTyp": 0, "filePath": e["filePath"], "fileName": e["fileName"],
                                 "fileExtension": e["fileExtension"],
                                 "fileUrl": "%s%s%s/%s" % (self.base_url, FILES_PREFIX, content_name, e["rel"]),
                                 "fileHashKey": md5})
            today = now.astimezone().date()
            playlists = [scen.playlist_xml(p, today) for p in cs.playlists]
        inner = wire.build_inner_answer(values, schedules, manifest, playlists)
        summary = {k: v for k, v in values.items()}
        summary.update({"content": content_name, "files": len(manifest), "playlists": len(playlists)})
        if update and s.wipe:
            s.wipe = None
        return inner, summary

    # -- admin ---------------------------------------------------------------------

    def targets(self, body):
        """Screens addressed by an admin call: {"kennung": K} or {"all": true} (returns None for all)."""
        if body.get("all"):
            return None
        k = body.get("kennung")
        if not k:
            raise ValueError('give "kennung" or "all": true')
        return [self.screen(k)]

    def state_json(self):
        with self.lock:
            screens = {}
            for key, s in self.screens.items():
                content, version = self.effective(s)
                screens[s.kennung] = {
                    "assigned": content, "version": version, "reportedVersion": s.reported_version,
                    "explicit": s.explicit, "bildschirmName": s.bildschirm_name,
                    "settings": s.settings, "schedules": s.schedules,
                    "hours": self.hours_json(self.effective_schedules(s), content is not None),
                    "pendingScreenshot": _public(s.screenshot), "pendingLogUpload": _public(s.logupload),
                    "requests": dict(s.counts), "lastPlayerStart": s.last_player_start,
                    "lastUpdate": s.last_update, "lastAnswer": s.last_answer,
                }
            return {
                "namespace": self.namespace, "baseUrl": self.base_url, "outDir": self.out_dir,
                "all": {"content": self.all_content, "version": self.all_version, "settings": self.all_settings,
                        "schedules": self.all_schedules,
                        "hours": self.hours_json(self.all_schedules if self.all_schedules is not None
                                                 else self.scenario.schedules),
                        "pendingScreenshot": _public(self.all_screenshot),
                        "pendingLogUpload": _public(self.all_logupload)},
                "contents": {n: {"files": {r: {"md5": f.md5, "size": f.size} for r, f in cs.files.items()},
                                 "playlists": [p["name"] for p in cs.playlists], "bundles": cs.bundles}
                             for n, cs in self.scenario.contents.items()},
                "kennungen": screens,
                "events": list(self.events),
                "eventCounts": {"received": len(self.events),
                                "unique": len({e["EventId"] for e in self.events}),
                                "duplicates": sum(1 for e in self.events if e["duplicate"])},
                "screenshots": list(self.screenshots),
                "uploads": list(self.uploads),
                "fileGets": dict(self.file_gets),
                "faults": [f.to_json() for f in self.faults],
                "requests": list(self.requests[-200:]),
                "update": self.update.state_json(),
            }


def _public(d):
    if d is None:
        return None
    return {k: v for k, v in d.items() if not k.startswith("_")}


def _day_of(dt_local):
    return wire.DAY_TOKENS[dt_local.weekday()]


def resolve_schedules(defn: dict):
    """Admin schedule input -> the schedule form the answer builder takes.

    signageOsTimes windows may give "onIn"/"offIn" (seconds from now) instead of
    "timeOn"/"timeOff"; they resolve to the local time of day, and "weekdays": "all"
    to every day.
    """
    out = {k: v for k, v in defn.items() if k in ("startupTimes", "shutDownTimes", "legacyNames")}
    if defn.get("signageOsTimes") is not None:
        wins = []
        now = _dt.datetime.now().astimezone()
        for w in defn["signageOsTimes"]:
            w = dict(w)
            if w.get("weekdays") == "all":
                w["weekdays"] = list(WEEKDAYS_ALL)
            for key, rel in (("timeOn", "onIn"), ("timeOff", "offIn")):
                if rel in w:
                    t = now + _dt.timedelta(seconds=float(w.pop(rel)))
                    w[key] = t.strftime("%H:%M:%S")
            wins.append(w)
        out["signageOsTimes"] = wins
    return out


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "signage-sim/1.0"
    state: SimState = None  # set on the subclass made by make_server

    def log_message(self, fmt, *args):
        if os.environ.get("SIGNAGE_SIM_VERBOSE"):
            super().log_message(fmt, *args)

    # -- plumbing --------------------------------------------------------------------

    def _read_body(self) -> bytes:
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n) if n > 0 else b""

    def _send(self, status, body: bytes, ctype="text/xml; charset=utf-8", fault=None, extra=None):
        if fault is not None and fault.kind in STREAM_FAULTS:
            return self._send_streamed(status, body, ctype, fault, extra)
        if fault is not None and fault.kind == "slow":
            time.sleep(fault.seconds)
        if fault is not None and fault.kind == "http404":
            status, body, ctype = 404, b"not found\n", "text/plain; charset=utf-8"
        if fault is not None and fault.kind == "http500":
            status = 500
            if ctype.startswith("text/xml"):
                body = wire.soap_fault("Server was unable to process request. ---> Simulierter Serverfehler "
                                       "(signage-sim fault %d). " % fault.id + "x" * 240)
            else:
                body = b"Simulierter Serverfehler"
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        if fault is not None and fault.kind == "cutoff":
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body[: max(1, len(body) // 2)])
            self.wfile.flush()
            self.close_connection = True
            return
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _send_streamed(self, status, body: bytes, ctype, fault, extra):
        """drip: the whole body with its full Content-Length, in small pieces (ten a second)
        spread over fault.seconds. endless: no Content-Length, the body repeated until the client
        closes the connection."""
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        if fault.kind == "drip":
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if self.command == "HEAD" or not body:
                return
            pieces = max(1, min(len(body), int(fault.seconds * 10)))
            step = -(-len(body) // pieces)
            starts = range(0, len(body), step)
            for n, i in enumerate(starts):
                if n:
                    time.sleep(fault.seconds / len(starts))
                self.wfile.write(body[i:i + step])
                self.wfile.flush()
            return
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        if self.command == "HEAD":
            return
        piece = (body or b"\0") * max(1, 65536 // max(1, len(body)))
        while True:  # ends with BrokenPipeError/ConnectionResetError once the client closes
            self.wfile.write(piece)

    def _json(self, status, obj):
        self._send(status, json.dumps(obj, ensure_ascii=False, indent=1).encode("utf-8"),
                   "application/json; charset=utf-8")

    # -- routing ---------------------------------------------------------------------

    def do_GET(self):
        path = urlsplit(self.path).path
        try:
            if path.startswith("/admin/"):
                return self._admin_get(path)
            if path.startswith(FILES_PREFIX):
                return self._file(path)
            if path in upd.MANIFEST_PATHS:
                return self._update_manifest()
            if path.startswith(upd.ARTIFACTS_PREFIX):
                return self._update_artifact(path)
            if path in SOAP_PATHS:
                return self._send(200, b"signage-sim: SOAP service, POST only\n", "text/plain; charset=utf-8")
            self._send(404, b"not found\n", "text/plain; charset=utf-8")
        except (BrokenPipeError, ConnectionResetError):
            pass

    do_HEAD = do_GET

    def do_POST(self):
        path = urlsplit(self.path).path
        try:
            if path.startswith("/admin/"):
                return self._admin_post(path)
            if path == SCREENSHOT_PATH:
                return self._screenshot()
            if path == UPLOAD_PATH:
                return self._upload()
            if path in SOAP_PATHS or path.lower().endswith(".asmx"):
                return self._soap()
            self._read_body()
            self._send(404, b"not found\n", "text/plain; charset=utf-8")
        except (BrokenPipeError, ConnectionResetError):
            pass

    # -- SOAP -------------------------------------------------------------------------

    def _soap(self):
        st = self.state
        raw = self._read_body()
        try:
            req = wire.parse_soap_request(raw, self.headers.get("SOAPAction"), self.headers.get("Content-Type"),
                                          st.namespace)
        except Exception as e:  # unreadable envelope: what a .NET service answers with a client fault
            st.record("invalid", {"error": str(e)}, raw)
            return self._send(500, wire.soap_fault("Server was unable to read request. ---> %s" % e, "soap:Client"))
        op = req.operation
        action_ok = self.headers.get("SOAPAction") == wire.soap_action(st.namespace, op)
        if req.namespace != st.namespace or not action_ok or op not in ("PlayerStart", "Update", "SendEvents"):
            st.record(op or "unknown", {"problems": req.problems, "rejected": True}, raw)
            return self._send(500, wire.soap_fault(
                "Server did not recognize the value of HTTP Header SOAPAction: %s." % self.headers.get("SOAPAction"),
                "soap:Client"))
        getattr(self, "_op_" + op)(req, raw)

    def _op_PlayerStart(self, req, raw):
        st = self.state
        data, problems = wire.parse_player_start(req.element)
        problems = req.problems + problems
        kennung = data["kennung"]
        with st.lock:
            if kennung:
                s = st.screen(kennung)
                s.counts["PlayerStart"] += 1
                s.last_player_start = dict(data, problems=problems, time=wire.iso_utc(_now()))
        st.record("PlayerStart", {"kennung": kennung, "data": data, "problems": problems}, raw)
        fault = st.take_fault("PlayerStart", kennung)
        body = wire.player_start_response(st.namespace)
        if fault is not None and fault.kind == "malformed":
            body = body[: len(body) - 40]
        self._send(200, body, fault=fault)

    def _op_Update(self, req, raw):
        st = self.state
        req_el = wire.child(req.element, "req")
        try:
            record, problems, layers = wire.decode_update_request(wire.inner_text(req_el))
        except Exception as e:
            st.record("Update", {"error": "undecodable request: %s" % e, "problems": req.problems}, raw)
            return self._send(500, wire.soap_fault("Server was unable to process request. ---> %s" % e))
        problems = req.problems + problems
        status = record["status"]
        kennung = status.get("BildschirmStatusID", "")
        try:
            reported = int(status.get("BilschirmVersionsnummer", "0"))
        except ValueError:
            reported = None
        force = record["forceUpdate"] == "true"
        fault = st.take_fault("Update", kennung)
        with st.lock:
            s = st.screen(kennung)
            s.counts["Update"] += 1
            s.reported_version = reported
            s.last_update = {"time": wire.iso_utc(_now()), "status": status, "forceUpdate": force,
                             "mediumNr": record["mediumNr"], "problems": problems}
            st.last_update_kennung = s.kennung
            inner, summary = st.build_update_answer(s, reported, force,
                                                    wrong_md5=fault is not None and fault.kind == "wrongmd5")
            s.last_answer = summary
        entry = st.record("Update", {"kennung": kennung, "status": status, "forceUpdate": force,
                                     "problems": problems, "answer": summary}, raw)
        with open(os.path.join(st.out_dir, "requests", "%05d_Update.decoded.xml" % entry["seq"]), "w",
                  encoding="utf-8") as f:
            f.write(layers["serialised"] + "\n\n" + layers["inner"] + "\n")
        with open(os.path.join(st.out_dir, "requests", "%05d_Update.answer.xml" % entry["seq"]), "w",
                  encoding="utf-8") as f:
            f.write(inner)
        serialised = wire.serialise(inner)
        if fault is not None and fault.kind == "malformed":
            body = self._malformed_update(fault.layer, inner, serialised)
        else:
            body = wire.update_response(st.namespace, serialised)
        self._send(200, body, fault=fault)

    def _malformed_update(self, layer, inner, serialised):
        ns = self.state.namespace
        if layer == "base64":
            return wire.envelope('<UpdateResponse xmlns="%s"><UpdateResult>%s</UpdateResult></UpdateResponse>'
                                 % (ns, "Zm9v*kein~Base64!"))
        if layer == "serialisation":
            return wire.update_response(ns, serialised[: len(serialised) // 2])
        if layer == "inner":
            return wire.update_response(ns, wire.serialise(inner[: len(inner) // 2]))
        full = wire.update_response(ns, serialised).decode("utf-8")
        return full.replace("</UpdateResponse></soap:Body>", "</soap:Body>").encode("utf-8")

    def _op_SendEvents(self, req, raw):
        st = self.state
        events, problems = wire.parse_send_events(req.element)
        problems = req.problems + problems
        kennung = st.last_update_kennung
        fault = st.take_fault("SendEvents", kennung)
        with st.lock:
            if kennung:
                st.screen(kennung).counts["SendEvents"] += 1
            received_at = wire.iso_utc(_now())
            for ev in events:
                duplicate = ev["EventId"] in st.acked
                st.events.append(dict(ev, kennung=kennung, receivedAt=received_at, duplicate=duplicate))
                st.acked.add(ev["EventId"])
            ack_limit = st.all_settings.get("ackLimit")
            acks = [ev["EventId"] for ev in events if ev["EventId"]]
            if ack_limit is not None:
                acks = acks[: int(ack_limit)]
        st.record("SendEvents", {"kennung": kennung, "events": len(events), "acked": len(acks),
                                 "eventIds": [ev["EventId"] for ev in events], "ackedIds": acks,
                                 "problems": problems}, raw)
        body = wire.send_events_response(st.namespace, acks)
        if fault is not None and fault.kind == "malformed":
            body = body[:-30]
        self._send(200, body, fault=fault)

    # -- content files ----------------------------------------------------------------

    def _file(self, path):
        st = self.state
        rest = unquote(path[len(FILES_PREFIX):])
        content_name, _, rel = rest.partition("/")
        cs = st.scenario.contents.get(content_name)
        f = cs.files.get(rel) if cs else None
        if f is None:
            return self._send(404, b"not found\n", "text/plain; charset=utf-8")
        fault = st.take_fault("files")
        with st.lock:
            st.file_gets[rest] = st.file_gets.get(rest, 0) + 1
        with open(f.path, "rb") as fh:
            body = fh.read()
        if fault is not None and fault.kind == "wrongmd5":
            body = body[:-1] + bytes([body[-1] ^ 0xFF]) if body else b"x"
        if fault is not None and fault.kind == "malformed":
            body = body[: len(body) // 3]
        self._send(200, body, _content_type(rel), fault=fault)

    # -- self-update feed ---------------------------------------------------------------

    def _update_manifest(self):
        st = self.state
        with st.lock:
            feed = st.update
            feed.manifest_gets += 1
            data = feed.manifest_bytes
        st.record("updateManifest", {"offered": data is not None})
        if data is None:
            return self._send(404, b"no update offered\n", "text/plain; charset=utf-8")
        fault = st.take_fault("manifest")
        if fault is not None and fault.kind == "malformed":
            data = data[: len(data) // 2]
        self._send(200, data, "application/json", fault=fault)

    def _update_artifact(self, path):
        st = self.state
        name = unquote(path[len(upd.ARTIFACTS_PREFIX):])
        with st.lock:
            art = st.update.artifact
            if art is not None and art["name"] == name:
                st.update.artifact_gets[name] = st.update.artifact_gets.get(name, 0) + 1
            else:
                art = None
        st.record("updateArtifact", {"name": name, "found": art is not None})
        if art is None:
            return self._send(404, b"not found\n", "text/plain; charset=utf-8")
        self._stream_file(art["path"], "application/zip", st.take_fault("artifact"))

    def _stream_file(self, path, ctype, fault):
        """A file of any size, read in blocks while it is sent. The faults act as on small bodies:
        http500/http404 answer that status, slow waits first, cutoff sends half and closes, malformed
        sends a complete but shortened answer, wrongmd5 flips the last byte, drip spreads the body
        over the seconds, endless repeats its first block until the client closes."""
        if fault is not None and fault.kind in ("http500", "http404", "endless"):
            with open(path, "rb") as fh:
                head = fh.read(65536)
            return self._send(200, head, ctype, fault=fault)
        if fault is not None and fault.kind == "slow":
            time.sleep(fault.seconds)
        kind = fault.kind if fault is not None else None
        size = os.path.getsize(path)
        length = size // 3 if kind == "malformed" else size
        send = max(1, size // 2) if kind == "cutoff" else length
        block = 1 << 16
        pause = 0.0
        if kind == "drip" and send:
            pieces = max(1, min(send, int(fault.seconds * 10)))
            block = -(-send // pieces)
            pause = fault.seconds / pieces
        self.send_response(200)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(length))
        if kind == "cutoff":
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if self.command == "HEAD":
            return
        sent = 0
        with open(path, "rb") as fh:
            while sent < send:
                piece = fh.read(min(block, send - sent))
                if not piece:
                    break
                if kind == "wrongmd5" and sent + len(piece) == size:
                    piece = piece[:-1] + bytes([piece[-1] ^ 0xFF])
                if sent and pause:
                    time.sleep(pause)
                self.wfile.write(piece)
                sent += len(piece)
        self.wfile.flush()

    # -- screenshots and uploads ------------------------------------------------------

    def _screenshot(self):
        st = self.state
        raw = self._read_body()
        fault = st.take_fault("screenshot")
        problems = []
        if not (self.headers.get("Content-Type") or "").lower().startswith("application/json"):
            problems.append("Content-Type is %r" % self.headers.get("Content-Type"))
        try:
            msg = json.loads(raw.decode("utf-8"))
            keys = list(msg.keys())
        except Exception as e:
            st.record("screenshot", {"error": str(e)})
            return self._json(400, {"error": "invalid JSON: %s" % e})
        if keys != ["SessionId", "MandantId", "PlayerId", "ScreenshotBase64", "SequenceNo"]:
            problems.append("keys %s" % keys)
        data_url = str(msg.get("ScreenshotBase64", ""))
        prefix = "data:image/png;base64,"
        png = b""
        if not data_url.startswith(prefix):
            problems.append("ScreenshotBase64 does not start with %r" % prefix)
        else:
            try:
                png = base64.b64decode(data_url[len(prefix):], validate=True)
            except Exception as e:
                problems.append("Base64: %s" % e)
        if png and not png.startswith(b"\x89PNG\r\n\x1a\n"):
            problems.append("payload is not a PNG")
        kennung = str(msg.get("PlayerId", ""))
        seq = msg.get("SequenceNo")
        fn = "%s_%s_%s.png" % (_safe(kennung), _safe(str(msg.get("SessionId", ""))), _safe(str(seq)))
        if png:
            with open(os.path.join(st.out_dir, "screenshots", fn), "wb") as fh:
                fh.write(png)
        stop = False
        with st.lock:
            s = st.screen(kennung) if kennung else None
            stop_after = None
            for req in (s.last_shot if s else None, s.screenshot if s else None, st.all_screenshot):
                if req and req.get("sessionId") == msg.get("SessionId"):
                    stop_after = req.get("stopAfter")
            for holder in ((s.settings if s is not None else {}), st.all_settings):
                if holder.pop("stopScreenshots", None):
                    stop = True
            if stop_after is not None and isinstance(seq, int) and seq >= int(stop_after):
                stop = True
            rec = {"kennung": kennung, "sessionId": msg.get("SessionId"), "mandantId": msg.get("MandantId"),
                   "sequenceNo": seq, "bytes": len(png), "file": fn if png else None, "problems": problems,
                   "stopUpload": stop, "receivedAt": wire.iso_utc(_now())}
            st.screenshots.append(rec)
        st.record("screenshot", rec)
        self._send(200, json.dumps({"success": True, "payload": [{"stopUpload": stop}]}).encode("utf-8"),
                   "application/json; charset=utf-8", fault=fault)

    def _upload(self):
        st = self.state
        raw = self._read_body()
        fault = st.take_fault("uploadlog")
        ctype = self.headers.get("Content-Type") or ""
        problems = []
        fields, files = {}, {}
        if not ctype.lower().startswith("multipart/form-data"):
            problems.append("Content-Type is %r" % ctype)
        else:
            msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
                b"Content-Type: " + ctype.encode("latin-1") + b"\r\n\r\n" + raw)
            for part in msg.iter_parts():
                name = part.get_param("name", header="content-disposition")
                filename = part.get_filename()
                payload = part.get_payload(decode=True) or b""
                if filename is not None:
                    files[name] = {"filename": filename, "contentType": part.get_content_type(), "data": payload}
                else:
                    fields[name] = payload.decode("utf-8", "replace")
        kennung = fields.get("Kennung", "")
        secret_ok = fields.get("ApiSecret") == st.log_secret
        if not secret_ok:
            problems.append("ApiSecret does not match")
        rec = {"kennung": kennung, "fields": sorted(fields), "secretOk": secret_ok, "receivedAt": wire.iso_utc(_now())}
        lf = files.get("LogFile")
        if lf is None:
            problems.append("no file field LogFile")
        else:
            rec.update({"filename": lf["filename"], "contentType": lf["contentType"], "bytes": len(lf["data"])})
            if lf["filename"] != "logs.zip":
                problems.append("file name %r" % lf["filename"])
            if lf["contentType"] != "application/octet-stream":
                problems.append("file content type %r" % lf["contentType"])
            with st.lock:
                n = len(st.uploads) + 1
            stem = "%03d_%s" % (n, _safe(kennung))
            zpath = os.path.join(st.out_dir, "uploads", stem + ".zip")
            with open(zpath, "wb") as fh:
                fh.write(lf["data"])
            rec["file"] = os.path.basename(zpath)
            try:
                with zipfile.ZipFile(io.BytesIO(lf["data"])) as z:
                    rec["entries"] = z.namelist()
                    if rec["entries"] != ["diagnose.txt"]:
                        problems.append("archive entries %s" % rec["entries"])
                    if "diagnose.txt" in rec["entries"]:
                        text = z.read("diagnose.txt").decode("utf-8", "replace")
                        rec["text"] = text
                        with open(os.path.join(st.out_dir, "uploads", stem + ".diagnose.txt"), "w",
                                  encoding="utf-8") as fh:
                            fh.write(text)
            except zipfile.BadZipFile as e:
                problems.append("not a ZIP archive: %s" % e)
        rec["problems"] = problems
        with st.lock:
            st.uploads.append(rec)
        st.record("uploadlog", {k: v for k, v in rec.items() if k != "text"})
        if not secret_ok:
            return self._send(401, b'{"success":false,"message":"ApiSecret invalid"}', "application/json", fault=fault)
        self._send(200, b'{"success":true}', "application/json", fault=fault)

    # -- admin --------------------------------------------------------------------------

    def _admin_get(self, path):
        st = self.state
        if path == "/admin/state":
            return self._json(200, st.state_json())
        if path == "/admin/help":
            return self._json(200, {"endpoints": ADMIN_ENDPOINTS, "usage": ADMIN_USAGE})
        if path == "/admin/update/pubkey":
            with st.lock:
                key = st.update.public_key
            if not key:
                return self._send(404, b"no update key (start the simulator with --sign-tool PATH)\n",
                                  "text/plain; charset=utf-8")
            return self._send(200, (key + "\n").encode("ascii"), "text/plain; charset=utf-8")
        self._json(404, {"error": "unknown admin endpoint %s" % path})

    def _admin_post(self, path):
        st = self.state
        raw = self._read_body()
        try:
            body = json.loads(raw.decode("utf-8")) if raw.strip() else {}
            if not isinstance(body, dict):
                raise ValueError("body must be a JSON object")
            handler = ADMIN_POST.get(path)
            if handler is None:
                return self._json(404, {"error": "unknown admin endpoint %s" % path})
            with st.lock:
                result = handler(st, body)
            self._json(200, dict({"ok": True}, **(result or {})))
        except (ValueError, KeyError, TypeError) as e:
            self._json(400, {"ok": False, "error": str(e)})


# ----------------------------------------------------------------------- admin operations

def _admin_assign(st: SimState, body):
    content = body.get("content", st.scenario.default_content)
    if content not in st.scenario.contents:
        raise ValueError("unknown content %r (have %s)" % (content, sorted(st.scenario.contents)))
    screens = st.targets(body)
    version = st.next_version()
    if screens is None:
        st.all_content, st.all_version = content, version
        for s in st.screens.values():
            if not s.content:
                s.explicit = False
        return {"all": content, "version": version}
    for s in screens:
        old, _ = st.effective(s)
        if body.get("wipe") and old and old != content:
            s.wipe = old
        s.content, s.version, s.explicit = content, version, True
        if body.get("bildschirmName") is not None:
            s.bildschirm_name = body["bildschirmName"]
    return {"kennung": screens[0].kennung, "content": content, "version": version}


def _admin_unassign(st: SimState, body):
    """Unlink screens. With "wipe": true their next answer deletes the files and playlists they had."""
    screens = st.targets(body)
    wipe = bool(body.get("wipe"))
    if screens is None:
        screens = list(st.screens.values())
    for s in screens:
        old, _ = st.effective(s)
        if wipe and old:
            s.wipe = old
            s.version = st.next_version()
        s.content, s.explicit = None, True
    if body.get("all"):
        st.all_content = None
    return {"unassigned": [s.kennung for s in screens], "wipe": wipe}


def _admin_bump(st: SimState, body):
    """A new content version: for one screen, for all screens, or for every screen showing one content set."""
    version = st.next_version()
    if body.get("content"):
        name = body["content"]
        if st.all_content == name:
            st.all_version = version
        for s in st.screens.values():
            if s.content == name:
                s.version = version
        return {"version": version}
    screens = st.targets(body)
    if screens is None:
        st.all_version = version
        screens = [s for s in st.screens.values() if s.content]
    for s in screens:
        content, _ = st.effective(s)
        if content is None:
            raise ValueError("%s is not assigned" % s.kennung)
        s.content, s.version, s.explicit = content, version, True
    return {"version": version}


def _admin_settings(st: SimState, body):
    allowed = {"updateIntervall", "lock", "serverTimeOffset", "serverTimeStyle", "ackLimit", "stopScreenshots"}
    values = {k: v for k, v in body.items() if k in allowed}
    unknown = set(body) - allowed - {"kennung", "all", "clear"}
    if unknown:
        raise ValueError("unknown settings %s (allowed %s)" % (sorted(unknown), sorted(allowed)))
    screens = st.targets(body)
    if screens is None:
        if body.get("clear"):
            st.all_settings = {}
        st.all_settings.update(values)
        return {"settings": st.all_settings}
    for s in screens:
        if body.get("clear"):
            s.settings = {}
        s.settings.update(values)
    return {"settings": screens[0].settings}


def _admin_schedule(st: SimState, body):
    defn = {k: v for k, v in body.items() if k not in ("kennung", "all")}
    sched = None if defn.get("reset") else resolve_schedules(defn)
    screens = st.targets(body)
    if screens is None:
        st.all_schedules = sched
    else:
        for s in screens:
            s.schedules = sched
    return {"schedules": sched}


def _admin_hours(st: SimState, body):
    """The operating-hours switch: one window that puts the screen inside ("open") or outside
    ("closed") its hours now, optionally changing after some seconds; "reset" drops the schedules
    set through the admin API. The weekly tables the screen had stay as they were (the window
    decides over them)."""
    state = body.get("state")
    if state not in hours.HOURS_STATES:
        raise ValueError("state must be one of %s" % (hours.HOURS_STATES,))
    screens = st.targets(body)
    if state == "reset":
        if screens is None:
            st.all_schedules = None
            for s in st.screens.values():
                s.schedules = None
        else:
            for s in screens:
                s.schedules = None
        return {"schedules": None}
    window = hours.build_window(body, _dt.datetime.now().astimezone())

    def with_window(schedules):
        out = {k: copy.deepcopy(v) for k, v in (schedules or {}).items() if k != "signageOsTimes"}
        out["signageOsTimes"] = [dict(window)]
        return out

    if screens is None:
        st.all_schedules = with_window(st.all_schedules if st.all_schedules is not None else st.scenario.schedules)
        for s in st.screens.values():
            s.schedules = None
        sched = st.all_schedules
    else:
        for s in screens:
            s.schedules = with_window(st.effective_schedules(s))
        sched = screens[0].schedules
    return {"window": window, "hours": hours.hours_at(sched, _dt.datetime.now())}


def _admin_screenshot(st: SimState, body):
    if body.get("cancel"):
        for s in (st.targets(body) or []):
            s.screenshot = None
        if body.get("all"):
            st.all_screenshot = None
        return {"request": None}
    req = {"sessionId": body.get("sessionId") or str(uuid.uuid4()),
           "interval": int(body.get("interval", 10)), "lifetime": int(body.get("lifetime", 60)),
           "answers": body.get("answers", 1), "stopAfter": body.get("stopAfter")}
    screens = st.targets(body)
    if screens is None:
        st.all_screenshot = req
    else:
        for s in screens:
            s.screenshot = copy.deepcopy(req)
    return {"request": _public(req)}


def _admin_logupload(st: SimState, body):
    if body.get("cancel"):
        for s in (st.targets(body) or []):
            s.logupload = None
        if body.get("all"):
            st.all_logupload = None
        return {"request": None}
    req = {"answers": body.get("answers", 1), "trailingSlash": bool(body.get("trailingSlash"))}
    screens = st.targets(body)
    if screens is None:
        st.all_logupload = req
    else:
        for s in screens:
            s.logupload = dict(req)
    return {"request": req}


def _admin_fault(st: SimState, body):
    st.fault_seq += 1
    f = Fault(body, st.fault_seq)
    st.faults.append(f)
    return {"fault": f.to_json()}


def _admin_faults_clear(st: SimState, body):
    n = len(st.faults)
    if body.get("id") is not None:
        st.faults = [f for f in st.faults if f.id != body["id"]]
    else:
        st.faults = []
    return {"removed": n - len(st.faults)}


def _admin_update(st: SimState, body):
    """The update offered at GET /update/manifest.json (signed with the simulator's key unless
    "signed" is false), or none with "clear"."""
    return st.update.configure(body, st.base_url)


def _admin_clear_received(st: SimState, body):
    st.requests.clear()
    st.events.clear()
    st.screenshots.clear()
    st.uploads.clear()
    st.file_gets.clear()
    st.update.manifest_gets = 0
    st.update.artifact_gets = {}
    for s in st.screens.values():
        s.counts = {"PlayerStart": 0, "Update": 0, "SendEvents": 0}
    return {}


ADMIN_POST = {
    "/admin/assign": _admin_assign,
    "/admin/unassign": _admin_unassign,
    "/admin/bump": _admin_bump,
    "/admin/settings": _admin_settings,
    "/admin/schedule": _admin_schedule,
    "/admin/hours": _admin_hours,
    "/admin/screenshot": _admin_screenshot,
    "/admin/logupload": _admin_logupload,
    "/admin/fault": _admin_fault,
    "/admin/faults/clear": _admin_faults_clear,
    "/admin/received/clear": _admin_clear_received,
    "/admin/update": _admin_update,
}
ADMIN_ENDPOINTS = ["GET /admin/state", "GET /admin/help", "GET /admin/update/pubkey"] + ["POST " + p for p in ADMIN_POST]
ADMIN_USAGE = {
    "POST /admin/assign": 'kennung|all, content, bildschirmName, wipe',
    "POST /admin/unassign": 'kennung|all, wipe',
    "POST /admin/bump": 'kennung|all or content',
    "POST /admin/settings": 'kennung|all, clear, updateIntervall, lock, serverTimeOffset, serverTimeStyle, '
                            'ackLimit, stopScreenshots',
    "POST /admin/schedule": 'kennung|all, startupTimes, shutDownTimes, signageOsTimes (onIn/offIn), '
                            'legacyNames, or reset',
    "POST /admin/hours": 'kennung|all, state "open" (closeIn, reopenIn) | "closed" (openIn, closeIn) | "reset", '
                         'volume; times in seconds from now',
    "POST /admin/screenshot": 'kennung|all, interval, lifetime, sessionId, answers, stopAfter, or cancel',
    "POST /admin/logupload": 'kennung|all, answers, trailingSlash, or cancel',
    "POST /admin/fault": 'kind, target, count, seconds, layer, kennung, after',
    "POST /admin/faults/clear": 'id (optional)',
    "POST /admin/received/clear": '',
    "POST /admin/update": 'version, artifact (file path or "none"), platform (linux-x64), percent, min_upgrade_from, '
                          'sha256 (override), url (override), signed (true), or clear',
}


def _safe(text):
    return re.sub(r"[^A-Za-z0-9._-]", "_", text)[:80] or "_"


_CTYPES = {".xap": "application/octet-stream", ".html": "text/html; charset=utf-8", ".jpg": "image/jpeg",
           ".jpeg": "image/jpeg", ".png": "image/png", ".mp4": "video/mp4"}


def _content_type(rel):
    return _CTYPES.get(os.path.splitext(rel)[1].lower(), "application/octet-stream")


def bind(port: int) -> ThreadingHTTPServer:
    """Bind 127.0.0.1:port at once; connections wait in the backlog until attach() and serve_forever()."""
    handler = type("BoundHandler", (Handler,), {"state": None})
    server_class = type("SimHTTPServer", (ThreadingHTTPServer,), {"request_queue_size": 128})
    srv = server_class(("127.0.0.1", port), handler)
    srv.daemon_threads = True
    return srv


def attach(srv: ThreadingHTTPServer, state: SimState):
    srv.RequestHandlerClass.state = state
    state.port = srv.server_address[1]


def make_server(state: SimState, port: int) -> ThreadingHTTPServer:
    srv = bind(port)
    attach(srv, state)
    return srv

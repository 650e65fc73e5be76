"""Runs the real simulator process on 127.0.0.1 (port 0) and talks to it like a player does."""

import base64
import http.client
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
import uuid
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, ROOT)

from simlib import wire  # noqa: E402

DEMO = os.path.join(ROOT, "scenarios", "demo")
LIST_SET = {"Layouts", "Regionen", "Exclusives", "Pars", "Sequenzen", "Content", "Text", "AdHocContent"}


def new_kennung():
    return str(uuid.uuid4()).upper()


def status_record(kennung, version=0, host="TEST-PC"):
    s = {f: "" for f in wire.STATUS_FIELDS}
    s.update(BildschirmStatusID=kennung, LizenzID=kennung, AppVersion="0.1.0", AppCPUUsage="0", AppMemory="0",
             ComLocalHostname=host, OSFullName="Windows", OSPlatform="Windows", OSVersion="TW9kZWw6ICAtIFNlcmlhbDog",
             AufloesungBreite="1920", AufloesungHoehe="1080", Date="2026-01-05T10:00:00.000Z",
             LaufzeitInSekunden="12", StartupTime="2026-01-05T09:59:48.000Z", AppName="Legacyapp",
             BilschirmVersionsnummer=str(version), AverageDownloadspeed="0")
    return s


def xml_to_json(el):
    """The conversion the player applies to inline playlists (list names, maps, scalars)."""
    kids = wire.children(el)
    name = wire.local(el.tag)
    if name in LIST_SET:
        return [xml_to_json(k) for k in kids]
    if not kids:
        t = "".join(el.itertext()).strip()
        if t in ("true", "false"):
            return t == "true"
        if re.fullmatch(r"-?\d+", t):
            return int(t)
        if re.fullmatch(r"-?\d+\.\d+", t):
            return float(t)
        return t
    out = {"@" + wire.local(k): v for k, v in el.attrib.items()}
    groups = {}
    for k in kids:
        groups.setdefault(wire.local(k.tag), []).append(k)
    for n, g in groups.items():
        out[n] = xml_to_json(g[0]) if (n in LIST_SET or len(g) == 1) else [xml_to_json(k) for k in g]
    return out


class SimProcess:
    def __init__(self, extra_args=(), namespace=wire.DEFAULT_NAMESPACE):
        self.out = tempfile.mkdtemp(prefix="signage-sim-test-")
        self.namespace = namespace
        cmd = [sys.executable, os.path.join(ROOT, "signage_sim.py"), "--port", "0", "--scenario", DEMO,
               "--out", self.out, "--namespace", namespace] + list(extra_args)
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        m = re.match(r"signage-sim listening on http://127\.0\.0\.1:(\d+)$", line.strip())
        if not m:
            self.proc.kill()
            raise RuntimeError("simulator did not start: %r %s" % (line, self.proc.stderr.read()))
        self.port = int(m.group(1))

    def stop(self):
        """SIGTERM and wait; returns the exit code."""
        self.proc.send_signal(signal.SIGTERM)
        try:
            rc = self.proc.wait(timeout=10)
        finally:
            self.proc.stdout.close()
            self.proc.stderr.close()
            shutil.rmtree(self.out, ignore_errors=True)
        return rc

    # -- raw HTTP ----------------------------------------------------------------------

    def request(self, method, path, body=None, headers=None, timeout=30):
        """(status, headers, body bytes); a cut-off body raises http.client.IncompleteRead."""
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            conn.request(method, path, body=body, headers=headers or {})
            resp = conn.getresponse()
            return resp.status, dict(resp.getheaders()), resp.read()
        finally:
            conn.close()

    def get_url(self, url):
        prefix = "http://127.0.0.1:%d" % self.port
        assert url.startswith(prefix), url
        return self.request("GET", url[len(prefix):])

    # -- player side --------------------------------------------------------------------

    def soap(self, op, inner_xml, action=None, path="/QirService.asmx"):
        return self.request("POST", path, wire.request_envelope(self.namespace, op, inner_xml),
                            {"Content-Type": "text/xml; charset=utf-8",
                             "SOAPAction": action if action is not None else wire.soap_action(self.namespace, op)})

    def player_start(self, kennung, name="TEST-PC"):
        return self.soap("PlayerStart", "<kennung>%s</kennung><forcekennung></forcekennung><name>%s</name>"
                         % (wire.xml_escape(kennung), wire.xml_escape(name)))

    def update_raw(self, kennung, version=0, force=False):
        req = wire.encode_update_request(status_record(kennung, version), force=force)
        return self.soap("Update", "<req>%s</req>" % req)

    def update(self, kennung, version=0, force=False):
        """The inner answer root of an Update call (asserting HTTP 200)."""
        status, _h, body = self.update_raw(kennung, version, force)
        if status != 200:
            raise AssertionError("Update answered %d: %r" % (status, body[:300]))
        return wire.decode_update_response(body)[1]

    def send_events(self, events):
        status, _h, body = self.soap("SendEvents", "<req>%s</req>" % "".join(wire.player_event_xml(e) for e in events))
        guids = [wire.inner_text(g) for g in wire.iter_local(ET.fromstring(wire.strip_decl(body.decode())), "guid")] \
            if status == 200 else None
        return status, guids

    # -- admin ----------------------------------------------------------------------------

    def admin(self, path, body=None, expect=200):
        status, _h, data = self.request("POST", "/admin/" + path, json.dumps(body or {}).encode(),
                                        {"Content-Type": "application/json"})
        if status != expect:
            raise AssertionError("admin %s answered %d: %s" % (path, status, data[:300]))
        return json.loads(data)

    def state(self):
        status, _h, data = self.request("GET", "/admin/state")
        assert status == 200
        return json.loads(data)


class SimTestCase(unittest.TestCase):
    """One simulator process per test class."""

    extra_args = ()

    @classmethod
    def setUpClass(cls):
        cls.sim = SimProcess(cls.extra_args)

    @classmethod
    def tearDownClass(cls):
        rc = cls.sim.stop()
        if rc != 0:
            raise AssertionError("simulator exited with %r on SIGTERM" % rc)

    def tearDown(self):
        self.sim.admin("faults/clear")


def multipart(fields, files, boundary="----signage-sim-test-boundary"):
    """(body, content type) of a multipart/form-data POST."""
    parts = []
    for k, v in fields.items():
        parts.append(('--%s\r\nContent-Disposition: form-data; name="%s"\r\n\r\n%s\r\n' % (boundary, k, v)).encode())
    for k, (fn, ctype, data) in files.items():
        parts.append(('--%s\r\nContent-Disposition: form-data; name="%s"; filename="%s"\r\nContent-Type: %s\r\n\r\n'
                      % (boundary, k, fn, ctype)).encode() + data + b"\r\n")
    return b"".join(parts) + ("--%s--\r\n" % boundary).encode(), "multipart/form-data; boundary=%s" % boundary


def png_bytes():
    return base64.b64decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==")

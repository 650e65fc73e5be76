"""The faults that shape how a file body streams: dripped slowly, or never ending."""

import hashlib
import http.client
import time

from simlib import wire

from .harness import SimTestCase, new_kennung


class StreamFaultTest(SimTestCase):
    extra_args = ("--assign-all",)

    def _first_file(self):
        """(path on the simulator, MD5 from the manifest) of the first file of an Update answer."""
        inner = self.sim.update(new_kennung())
        e = next(wire.iter_local(inner, "DataServiceGetUpdateFile"))
        url = wire.text_of(e, "FileUrl")
        return url[len("http://127.0.0.1:%d" % self.sim.port):], wire.text_of(e, "FileHashKey").lower()

    def _open(self, path):
        conn = http.client.HTTPConnection("127.0.0.1", self.sim.port, timeout=30)
        conn.request("GET", path)
        return conn, conn.getresponse()

    def _still_serves(self, path, md5):
        status, _h, data = self.sim.request("GET", path)
        self.assertEqual((status, hashlib.md5(data).hexdigest()), (200, md5), "the fault is used up")

    def test_drip_spreads_the_whole_body_over_the_seconds(self):
        path, md5 = self._first_file()
        self.sim.admin("fault", {"kind": "drip", "target": "files", "seconds": 1.5})
        conn, resp = self._open(path)
        try:
            t0 = last = time.monotonic()
            longest_gap = 0.0
            body = b""
            while True:
                piece = resp.read1(1 << 20)
                now = time.monotonic()
                if not piece:
                    break
                longest_gap = max(longest_gap, now - last)
                last = now
                body += piece
            elapsed = time.monotonic() - t0
        finally:
            conn.close()
        self.assertEqual(int(resp.getheader("Content-Length")), len(body))
        self.assertEqual(hashlib.md5(body).hexdigest(), md5)
        self.assertGreaterEqual(elapsed, 1.2)
        self.assertLess(longest_gap, 0.6, "it arrives in small pieces, it does not stall")
        self._still_serves(path, md5)

    def test_endless_body_goes_on_until_the_client_closes(self):
        path, md5 = self._first_file()
        self.sim.admin("fault", {"kind": "endless", "target": "files"})
        conn, resp = self._open(path)
        try:
            self.assertEqual(resp.status, 200)
            self.assertIsNone(resp.getheader("Content-Length"))
            got = 0
            while got < 8 * 1024 * 1024:
                piece = resp.read1(1 << 20)
                self.assertTrue(piece, "the body must not end")
                got += len(piece)
        finally:
            conn.close()
        self._still_serves(path, md5)

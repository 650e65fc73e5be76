"""The speed-test download: the size asked for (25 MiB without a size), HEAD without a body, and
sizes that cannot be served refused."""

from .harness import SimTestCase


class SpeedTestTest(SimTestCase):
    def test_sizes(self):
        for path, size in (("/speedtest?bytes=300000", 300_000), ("/__down?bytes=0", 0),
                           ("/speedtest", 26_214_400)):
            with self.subTest(path=path):
                status, headers, body = self.sim.request("GET", path)
                self.assertEqual(status, 200)
                self.assertEqual(int(headers["Content-Length"]), size)
                self.assertEqual(len(body), size)
                self.assertEqual(body[:4], b"\x00\x01\x02\x03"[:size])

    def test_head_has_the_length_and_no_body(self):
        status, headers, body = self.sim.request("HEAD", "/speedtest?bytes=1000")
        self.assertEqual((status, headers["Content-Length"], body), (200, "1000", b""))

    def test_bad_sizes_are_refused(self):
        for query in ("bytes=-1", "bytes=abc", "bytes=%d" % ((1 << 30) + 1)):
            with self.subTest(query=query):
                status, _, _ = self.sim.request("GET", "/speedtest?" + query)
                self.assertEqual(status, 400)

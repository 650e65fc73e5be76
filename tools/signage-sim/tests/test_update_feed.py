"""The self-update feed: the manifest built from the admin settings, the artifact streamed from
disk with the hash and size the manifest names, the faults on both paths, and the signature
made with the publisher's tool (those tests skip while the tool is not built)."""

import base64
import hashlib
import http.client
import json
import os
import shutil
import tempfile
import unittest

from simlib import update as upd

from .harness import SimProcess, SimTestCase

SIGN_TOOL = upd.default_sign_tool()
NO_TOOL = "the signing tool is not built (build/tools/sign-manifest/sign-manifest or $SIGNAGE_SIM_SIGN_TOOL)"

try:
    from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PublicKey
except ImportError:  # verification is then left to the player's own tests
    Ed25519PublicKey = None


def make_artifact(folder, name="qiro-0.2.0.zip", size=300_000):
    """A file with bytes that differ all along, so a flipped or missing byte changes the hash."""
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(bytes((i * 7 + i // 251) & 0xFF for i in range(size)))
    return path


def canonical(manifest):
    """The signed bytes: no "signature", keys sorted, compact, characters as they are."""
    body = {k: v for k, v in manifest.items() if k != "signature"}
    return json.dumps(body, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode("utf-8")


class UpdateFeedTest(SimTestCase):
    extra_args = ("--sign-tool", "/nonexistent/sign-manifest")

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.tmp = tempfile.mkdtemp(prefix="signage-sim-update-")
        cls.artifact = make_artifact(cls.tmp)
        with open(cls.artifact, "rb") as f:
            cls.artifact_bytes = f.read()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)
        super().tearDownClass()

    def setUp(self):
        self.sim.admin("update", {"clear": True})

    def manifest(self):
        status, headers, body = self.sim.request("GET", "/update/manifest.json")
        self.assertEqual(status, 200, body)
        return json.loads(body)

    def artifact_path(self, manifest, platform="linux-x64"):
        url = manifest["artifacts"][platform]["url"]
        prefix = "http://127.0.0.1:%d" % self.sim.port
        self.assertTrue(url.startswith(prefix + "/update/artifacts/"), url)
        return url[len(prefix):]

    def test_nothing_offered_until_configured_and_after_clear(self):
        self.assertEqual(self.sim.request("GET", "/update/manifest.json")[0], 404)
        self.sim.admin("update", {"version": "0.2.0", "artifact": self.artifact, "signed": False})
        self.assertEqual(self.sim.request("GET", "/update/manifest.json")[0], 200)
        self.sim.admin("update", {"clear": True})
        self.assertEqual(self.sim.request("GET", "/update/manifest.json")[0], 404)
        self.assertEqual(self.sim.request("GET", "/update/artifacts/qiro-0.2.0.zip")[0], 404)

    def test_manifest_names_the_served_bytes(self):
        self.sim.admin("update", {"version": "0.2.0", "artifact": self.artifact, "signed": False,
                                  "percent": 40, "min_upgrade_from": "0.1.0"})
        before = self.sim.state()["update"]
        m = self.manifest()
        self.assertEqual((m["version"], m["rollout"]["percent"], m["min_upgrade_from"]), ("0.2.0", 40, "0.1.0"))
        self.assertNotIn("signature", m)
        self.assertEqual(list(m["artifacts"]), ["linux-x64"])
        status, headers, body = self.sim.request("GET", self.artifact_path(m))
        self.assertEqual(status, 200)
        self.assertEqual(body, self.artifact_bytes)
        self.assertEqual(m["artifacts"]["linux-x64"]["sha256"], hashlib.sha256(body).hexdigest())
        self.assertEqual(m["artifacts"]["linux-x64"]["size"], len(body))
        self.assertEqual(int(headers["Content-Length"]), len(body))
        after = self.sim.state()["update"]
        self.assertEqual(after["manifestGets"] - before["manifestGets"], 1)
        self.assertEqual(after["artifactGets"]["qiro-0.2.0.zip"] - before["artifactGets"].get("qiro-0.2.0.zip", 0), 1)

    def test_overrides(self):
        # A tampered hash, another platform key, another URL, and no artifact at all.
        self.sim.admin("update", {"version": "0.3.0", "artifact": self.artifact, "signed": False,
                                  "sha256": "00" * 32, "platform": "windows-x64", "url": "ftp://127.0.0.1/x.zip"})
        m = self.manifest()
        self.assertEqual(m["artifacts"], {"windows-x64": {"url": "ftp://127.0.0.1/x.zip", "sha256": "00" * 32,
                                                          "size": len(self.artifact_bytes)}})
        self.sim.admin("update", {"version": "0.3.0", "artifact": "none", "signed": False})
        self.assertNotIn("artifacts", self.manifest())

    def test_bad_input_is_refused(self):
        for body in ({"artifact": self.artifact, "signed": False},
                     {"version": "0.2.0", "artifact": os.path.join(self.tmp, "missing.zip"), "signed": False},
                     {"version": "0.2.0", "percent": "50", "signed": False}):
            answer = self.sim.admin("update", body, expect=400)
            self.assertFalse(answer["ok"])
        # Signing without a tool is refused, not served unsigned.
        self.assertIn("sign", self.sim.admin("update", {"version": "0.2.0"}, expect=400)["error"])
        self.assertEqual(self.sim.request("GET", "/admin/update/pubkey")[0], 404)

    def test_faults_on_the_artifact(self):
        self.sim.admin("update", {"version": "0.2.0", "artifact": self.artifact, "signed": False})
        path = self.artifact_path(self.manifest())
        digest = hashlib.sha256(self.artifact_bytes).hexdigest()

        self.sim.admin("fault", {"kind": "http404", "target": "artifact"})
        self.assertEqual(self.sim.request("GET", path)[0], 404)

        self.sim.admin("fault", {"kind": "cutoff", "target": "artifact"})
        with self.assertRaises(http.client.IncompleteRead):
            self.sim.request("GET", path)

        self.sim.admin("fault", {"kind": "wrongmd5", "target": "artifact"})
        status, _h, body = self.sim.request("GET", path)
        self.assertEqual((status, len(body)), (200, len(self.artifact_bytes)))
        self.assertNotEqual(hashlib.sha256(body).hexdigest(), digest)

        self.sim.admin("fault", {"kind": "malformed", "target": "artifact"})
        status, headers, body = self.sim.request("GET", path)
        self.assertEqual((status, int(headers["Content-Length"])), (200, len(self.artifact_bytes) // 3))
        self.assertEqual(body, self.artifact_bytes[: len(self.artifact_bytes) // 3])

        self.sim.admin("fault", {"kind": "drip", "target": "artifact", "seconds": 0.5})
        status, _h, body = self.sim.request("GET", path)
        self.assertEqual((status, hashlib.sha256(body).hexdigest()), (200, digest))

        self.sim.admin("fault", {"kind": "http500", "target": "manifest"})
        self.assertEqual(self.sim.request("GET", "/update/manifest.json")[0], 500)

        # The faults are used up: both serve as offered again.
        status, _h, body = self.sim.request("GET", path)
        self.assertEqual((status, hashlib.sha256(body).hexdigest()), (200, digest))
        self.assertEqual(self.sim.request("GET", "/update/manifest.json")[0], 200)


@unittest.skipUnless(SIGN_TOOL, NO_TOOL)
class SignedFeedTest(unittest.TestCase):
    """The simulator signs with the publisher's tool and a key it makes once and keeps."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="signage-sim-signed-")
        self.key = os.path.join(self.tmp, "keys", "update.key")
        self.artifact = make_artifact(self.tmp, size=4096)
        self.sims = []

    def tearDown(self):
        for sim in self.sims:
            sim.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def start(self):
        sim = SimProcess(("--sign-tool", SIGN_TOOL, "--update-key", self.key))
        self.sims.append(sim)
        return sim

    def test_signed_manifest_verifies_with_the_published_key(self):
        sim = self.start()
        self.assertTrue(os.path.exists(self.key), "the key pair is made at start")
        status, _h, body = sim.request("GET", "/admin/update/pubkey")
        self.assertEqual(status, 200)
        public = body.decode("ascii").strip()
        self.assertEqual(len(base64.b64decode(public, validate=True)), 32)
        self.assertEqual(sim.state()["update"]["publicKey"], public)

        sim.admin("update", {"version": "0.2.0", "artifact": self.artifact, "percent": 100})
        status, _h, body = sim.request("GET", "/update/manifest.json")
        self.assertEqual(status, 200)
        m = json.loads(body)
        self.assertTrue(m["signature"].startswith("ed25519:"), m["signature"])
        self.assertEqual(m["version"], "0.2.0")
        if Ed25519PublicKey is not None:
            key = Ed25519PublicKey.from_public_bytes(base64.b64decode(public))
            signature = base64.b64decode(m["signature"][len("ed25519:"):])
            key.verify(signature, canonical(m))  # raises when it does not verify
            m["version"] = "0.2.1"
            with self.assertRaises(Exception):
                key.verify(signature, canonical(m))

        # "signed": false serves the same manifest without a signature.
        sim.admin("update", {"version": "0.2.0", "artifact": self.artifact, "signed": False})
        self.assertNotIn("signature", json.loads(sim.request("GET", "/update/manifest.json")[2]))

    def test_offered_from_the_start(self):
        sim = SimProcess(("--sign-tool", SIGN_TOOL, "--update-key", self.key,
                          "--update-version", "0.4.0", "--update-artifact", self.artifact))
        self.sims.append(sim)
        status, _h, body = sim.request("GET", "/update/manifest.json")
        self.assertEqual(status, 200)
        m = json.loads(body)
        self.assertEqual(m["version"], "0.4.0")
        self.assertTrue(m["signature"].startswith("ed25519:"))
        status, _h, data = sim.request("GET", "/update/artifacts/" + os.path.basename(self.artifact))
        self.assertEqual(hashlib.sha256(data).hexdigest(), m["artifacts"]["linux-x64"]["sha256"])

    def test_the_key_is_kept_across_starts(self):
        first = self.start()
        public = first.state()["update"]["publicKey"]
        first.stop()
        self.sims.remove(first)
        self.assertEqual(self.start().state()["update"]["publicKey"], public)

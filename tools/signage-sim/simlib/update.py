"""The player's self-update feed: a signed manifest and the artifact it names.

The manifest is built from the admin settings and signed with the publisher's tool
(`sign-manifest sign <secret-file> <manifest.json> -o <out.json>`), so the simulator signs
exactly as a publisher does and holds no signing code of its own. The artifact is a file on
disk, streamed when served; its SHA-256 and size are taken from the file when it is set.
"""

import datetime as _dt
import hashlib
import json
import os
import subprocess

MANIFEST_PATH = "/update/manifest.json"
# The player's default manifest address (QIRO_UPDATE_MANIFEST_URL) points here on 127.0.0.1:8470.
MANIFEST_PATHS = (MANIFEST_PATH, "/qiro-player-downloads/manifest/stable.json")
ARTIFACTS_PREFIX = "/update/artifacts/"
DEFAULT_PLATFORM = "linux-x64"
TOOL_TIMEOUT = 30

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
DEFAULT_SIGN_TOOL = os.path.join(REPO, "build", "tools", "sign-manifest", "sign-manifest")


def default_sign_tool():
    """The signing tool named by $SIGNAGE_SIM_SIGN_TOOL, else the one in the repository's build
    folder; None when it is not there."""
    path = os.environ.get("SIGNAGE_SIM_SIGN_TOOL") or DEFAULT_SIGN_TOOL
    return path if os.path.isfile(path) and os.access(path, os.X_OK) else None


def sha256_of(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


class UpdateFeed:
    """What GET /update/... serves. Used under the simulator's lock."""

    def __init__(self, out_dir, sign_tool=None, key_file=None):
        self.dir = os.path.join(out_dir, "update")
        os.makedirs(self.dir, exist_ok=True)
        self.sign_tool = os.path.abspath(sign_tool) if sign_tool else None
        self.key_file = os.path.abspath(key_file) if key_file else os.path.join(self.dir, "update.key")
        self.public_key = None
        self.key_error = None
        self.manifest = None        # the manifest as served (parsed), None = nothing offered
        self.manifest_bytes = None
        self.artifact = None        # {"name", "path", "size", "sha256"}
        self.manifest_gets = 0
        self.artifact_gets = {}

    # -- key -------------------------------------------------------------------------------

    def _tool(self, *args):
        if not self.sign_tool:
            raise ValueError("no signing tool: start the simulator with --sign-tool PATH")
        done = subprocess.run([self.sign_tool] + list(args), capture_output=True, text=True, timeout=TOOL_TIMEOUT)
        if done.returncode != 0:
            raise ValueError("sign-manifest %s failed (%d): %s" % (args[0], done.returncode,
                                                                   (done.stderr or done.stdout).strip()))
        return done.stdout

    def prepare_key(self):
        """Makes the key pair when the secret file does not exist yet, and reads the public key.
        Without a tool there is no key (an unsigned feed still works)."""
        if not self.sign_tool:
            return
        try:
            if not os.path.exists(self.key_file):
                os.makedirs(os.path.dirname(self.key_file) or ".", exist_ok=True)
                self._tool("keygen", self.key_file, self.key_file + ".pub")
            self.public_key = self._tool("pubkey", self.key_file).strip()
        except (ValueError, OSError, subprocess.SubprocessError) as e:
            self.key_error = str(e)

    # -- admin -----------------------------------------------------------------------------

    def configure(self, body, base_url):
        """POST /admin/update. Returns the answer's extra fields."""
        if body.get("clear"):
            self.manifest = self.manifest_bytes = self.artifact = None
            return {"update": None}
        version = body.get("version")
        if not isinstance(version, str) or not version.strip():
            raise ValueError('"version" (a non-empty string) is required')
        platform = body.get("platform", DEFAULT_PLATFORM)
        percent = body.get("percent", 100)
        if not isinstance(percent, int) or isinstance(percent, bool):
            raise ValueError('"percent" must be an integer')
        source = body.get("artifact", "none")
        artifact = None
        if source != "none":
            if not isinstance(source, str) or not os.path.isfile(source):
                raise ValueError('"artifact" must be a file on disk or "none": %r' % (source,))
            name = os.path.basename(source)
            artifact = {"name": name, "path": os.path.abspath(source), "size": os.path.getsize(source),
                        "sha256": sha256_of(source)}

        manifest = {"schema": 1, "version": version, "channel": "stable",
                    "released": _dt.date.today().isoformat()}
        if artifact is not None:
            manifest["artifacts"] = {platform: {
                "url": body.get("url") or base_url + ARTIFACTS_PREFIX + artifact["name"],
                "sha256": body.get("sha256") or artifact["sha256"],
                "size": artifact["size"]}}
        manifest["rollout"] = {"percent": percent, "ring": "stable"}
        if body.get("min_upgrade_from"):
            manifest["min_upgrade_from"] = body["min_upgrade_from"]

        unsigned = os.path.join(self.dir, "manifest.unsigned.json")
        with open(unsigned, "w", encoding="utf-8") as f:
            json.dump(manifest, f, ensure_ascii=False, indent=2)
        if body.get("signed", True):
            if not self.public_key:
                raise ValueError("no signing key%s" % (": " + self.key_error if self.key_error else
                                                       " (start the simulator with --sign-tool PATH)"))
            signed = os.path.join(self.dir, "manifest.json")
            self._tool("sign", self.key_file, unsigned, "-o", signed)
            with open(signed, "rb") as f:
                data = f.read()
        else:
            with open(unsigned, "rb") as f:
                data = f.read()
        self.manifest = json.loads(data.decode("utf-8"))
        self.manifest_bytes = data
        self.artifact = artifact
        return {"update": self.state_json()}

    def state_json(self):
        return {"signTool": self.sign_tool, "publicKey": self.public_key, "keyError": self.key_error,
                "manifest": self.manifest, "artifact": self.artifact,
                "manifestGets": self.manifest_gets, "artifactGets": dict(self.artifact_gets)}

#!/usr/bin/env python3
"""signage-sim: a stand-alone simulator of the signage SOAP server for demos and tests.

    python3 tools/signage-sim/signage_sim.py --port 8470 --scenario tools/signage-sim/scenarios/demo \
        [--out DIR] [--assign-all] [--namespace URI] [--sign-tool PATH] [--update-key FILE] \
        [--update-version V --update-artifact ZIP]

Listens on 127.0.0.1 only. See README.md for the scenario format and the admin API.
"""

import argparse
import os
import signal
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from simlib import scenario as scen  # noqa: E402
from simlib import server, wire  # noqa: E402
from simlib import update as upd  # noqa: E402

DEFAULT_CACHE = os.path.join(HERE, "media-cache")
DEFAULT_SCENARIO = os.path.join(HERE, "scenarios", "demo")


def parse_args(argv=None):
    p = argparse.ArgumentParser(prog="signage-sim", description="Signage SOAP server simulator (127.0.0.1 only)")
    p.add_argument("--port", type=int, default=8470, help="TCP port; 0 picks a free one (default 8470)")
    p.add_argument("--scenario", default=DEFAULT_SCENARIO, help="scenario folder with scenario.json")
    p.add_argument("--out", default=None, help="folder that keeps everything received (default: a new temp folder)")
    p.add_argument("--assign-all", action="store_true", help="every Kennung that asks gets the default content")
    p.add_argument("--namespace", default=wire.DEFAULT_NAMESPACE, help="SOAP service namespace (ends with /)")
    p.add_argument("--cache", default=os.environ.get("SIGNAGE_SIM_CACHE", DEFAULT_CACHE),
                   help="folder for rendered media and built bundles")
    p.add_argument("--log-secret", default=server.DEFAULT_LOG_SECRET, help="ApiSecret the log upload must carry")
    p.add_argument("--sign-tool", default=None,
                   help="the publisher's sign-manifest program (default: $SIGNAGE_SIM_SIGN_TOOL, else "
                        "build/tools/sign-manifest/sign-manifest when it is there)")
    p.add_argument("--update-key", default=None,
                   help="secret key file that signs the update manifest; made with keygen when missing "
                        "(default: update/update.key in the output folder)")
    p.add_argument("--update-version", default=None, help="offer this version from the start (with --update-artifact)")
    p.add_argument("--update-artifact", default=None, help="the ZIP offered with --update-version")
    return p.parse_args(argv)


def main(argv=None):
    args = parse_args(argv)
    out_dir = os.path.abspath(args.out) if args.out else tempfile.mkdtemp(prefix="signage-sim-")
    os.makedirs(out_dir, exist_ok=True)
    # Bind first: a player that calls while media and bundles are still being built waits
    # in the listen backlog instead of being refused.
    srv = server.bind(args.port)
    sc = scen.Scenario(args.scenario, args.cache)
    feed = upd.UpdateFeed(out_dir, args.sign_tool or upd.default_sign_tool(), args.update_key)
    feed.prepare_key()
    state = server.SimState(sc, out_dir, args.namespace, args.assign_all, args.log_secret, feed)
    server.attach(srv, state)
    if args.update_version:
        try:
            feed.configure({"version": args.update_version, "artifact": args.update_artifact or "none"},
                           state.base_url)
        except ValueError as e:
            print("signage-sim: no update offered: %s" % e, file=sys.stderr, flush=True)
            return 2

    stop = threading.Event()

    def on_signal(_sig, _frame):
        stop.set()

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)

    thread = threading.Thread(target=srv.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True)
    thread.start()
    print("signage-sim listening on http://127.0.0.1:%d" % state.port, flush=True)
    print("signage-sim output folder: %s" % out_dir, flush=True)
    if feed.public_key:
        print("signage-sim update key: %s" % feed.public_key, flush=True)
    while not stop.wait(0.5):
        pass
    srv.shutdown()
    srv.server_close()
    print("signage-sim stopped", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

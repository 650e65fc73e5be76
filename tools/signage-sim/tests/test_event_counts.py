"""Proof-of-play events counted in /admin/state and listed by id in received.jsonl."""

import json
import os

from .harness import SimTestCase, new_kennung


def _event(n):
    return {"EventId": "5e7a1c00-0b1d-4e2f-9a3c-%012d" % n, "EventTime": "2026-01-05T10:00:00.000Z",
            "EventType": "1", "EventInfo": {}}


class EventCountsTest(SimTestCase):
    extra_args = ("--assign-all",)

    def test_counts_received_unique_and_repeated_events(self):
        self.sim.update(new_kennung())
        before = self.sim.state()["eventCounts"]
        self.assertEqual(self.sim.send_events([_event(n) for n in range(3)])[0], 200)
        # A batch whose acknowledgement was lost comes again: two of its events are repeats.
        self.sim.admin("fault", {"kind": "http500", "target": "SendEvents"})
        self.assertEqual(self.sim.send_events([_event(3), _event(4)])[0], 500)
        self.assertEqual(self.sim.send_events([_event(3), _event(4), _event(5)])[0], 200)
        after = self.sim.state()["eventCounts"]
        self.assertEqual({k: after[k] - before[k] for k in after}, {"received": 8, "unique": 6, "duplicates": 2})

        with open(os.path.join(self.sim.out, "received.jsonl"), encoding="utf-8") as f:
            batches = [e for e in map(json.loads, f) if e["kind"] == "SendEvents"][-3:]
        self.assertEqual([len(b["eventIds"]) for b in batches], [3, 2, 3])
        self.assertEqual(batches[2]["eventIds"][2], _event(5)["EventId"])
        self.assertEqual(batches[2]["ackedIds"], batches[2]["eventIds"])

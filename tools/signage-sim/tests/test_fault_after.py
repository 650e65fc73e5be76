"""Faults that start only after a number of matching requests went through."""

from .harness import SimTestCase, new_kennung


def _event(n):
    return {"EventId": "0f8fad5b-d9cb-469f-a165-%012d" % n, "EventTime": "2026-01-05T10:00:00.000Z",
            "EventType": "1", "EventInfo": {}}


class FaultAfterTest(SimTestCase):
    extra_args = ("--assign-all",)

    def test_fault_starts_after_the_requests_it_lets_through(self):
        self.sim.update(new_kennung())
        # (fault, HTTP status of five SendEvents calls in a row)
        cases = [
            ({"kind": "http500", "target": "SendEvents", "after": 2}, [200, 200, 500, 200, 200]),
            ({"kind": "http500", "target": "SendEvents", "after": 2, "count": 0}, [200, 200, 500, 500, 500]),
            ({"kind": "http500", "target": "SendEvents", "after": 0}, [500, 200, 200, 200, 200]),
        ]
        for fault, statuses in cases:
            with self.subTest(**fault):
                self.sim.admin("faults/clear")
                self.sim.admin("fault", fault)
                self.assertEqual([self.sim.send_events([_event(n)])[0] for n in range(5)], statuses)

    def test_only_matching_requests_count(self):
        k = new_kennung()
        self.sim.admin("fault", {"kind": "http500", "target": "SendEvents", "after": 1})
        # Update calls do not use up the requests the fault lets through.
        self.assertEqual(self.sim.update_raw(k)[0], 200)
        self.assertEqual(self.sim.update_raw(k)[0], 200)
        fault = self.sim.state()["faults"][0]
        self.assertEqual((fault["after"], fault["hits"]), (1, 0))
        self.assertEqual(self.sim.send_events([_event(10)])[0], 200)
        self.assertEqual(self.sim.send_events([_event(11)])[0], 500)
        self.assertEqual(self.sim.state()["faults"], [])

    def test_bad_after_is_refused(self):
        for after in (-1, "zwei"):
            with self.subTest(after=after):
                self.assertFalse(self.sim.admin("fault", {"kind": "http500", "after": after}, expect=400)["ok"])

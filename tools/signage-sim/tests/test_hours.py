"""The operating-hours switch: the window it builds, what it means over time, and the admin API."""

import datetime as dt
import unittest

from simlib import hours, wire

from .harness import SimTestCase, new_kennung

# A Wednesday; the times of day the cases start from are set per case.
DAY = dt.datetime(2026, 12, 16)
S = dt.timedelta(seconds=1)


def at(hms):
    h, m, s = (int(p) for p in hms.split(":"))
    return DAY.replace(hour=h, minute=m, second=s)


class WindowTest(unittest.TestCase):
    def test_the_switch_gives_the_asked_state_now_and_changes_when_asked(self):
        # (start time, switch body, (seconds from start, open?) ..., window times on the wire)
        cases = [
            ("10:00:00", {"state": "open"}, [(0, True), (86400 * 3 + 5, True)], ("00:00:00", "00:00:00")),
            ("10:00:00", {"state": "open", "closeIn": 120},
             [(0, True), (119, True), (120, False), (3600, False), (86400 - 61, False), (86400 - 60, True)],
             ("09:59:00", "10:02:00")),
            ("10:00:00", {"state": "open", "closeIn": 120, "reopenIn": 180},
             [(0, True), (120, False), (179, False), (180, True), (86400, True)], ("10:03:00", "10:02:00")),
            ("10:00:00", {"state": "closed"}, [(0, False), (22 * 3600, False), (23 * 3600, True), (86400, False)],
             ("09:00:00", "09:59:00")),
            ("10:00:00", {"state": "closed", "openIn": 60},
             [(-61, True), (-59, False), (0, False), (59, False), (60, True), (3600, True), (86400 - 60, False)],
             ("10:01:00", "09:59:00")),
            ("10:00:00", {"state": "closed", "openIn": 60, "closeIn": 90},
             [(0, False), (60, True), (89, True), (90, False), (86400 + 60, True)], ("10:01:00", "10:01:30")),
            # Around midnight: the window runs into the next day.
            ("23:59:30", {"state": "closed", "openIn": 60},
             [(0, False), (59, False), (60, True), (3600, True)], ("00:00:30", "23:58:30")),
            ("23:59:30", {"state": "open", "closeIn": 120},
             [(0, True), (60, True), (119, True), (120, False), (7200, False)], ("23:58:30", "00:01:30")),
            ("00:00:20", {"state": "open", "closeIn": 60, "reopenIn": 120},
             [(-30, True), (0, True), (60, False), (120, True)], ("00:02:20", "00:01:20")),
        ]
        for start, body, checks, wire_times in cases:
            with self.subTest(start=start, **body):
                now = at(start)
                w = hours.build_window(body, now)
                self.assertEqual((w["timeOn"], w["timeOff"]), wire_times)
                self.assertEqual(w["weekdays"], wire.DAY_TOKENS)
                sched = {"signageOsTimes": [w]}
                for offset, expected in checks:
                    t = now + offset * S
                    self.assertEqual(hours.open_at(sched, t), expected, "at %s" % t)

    def test_bad_switch_bodies_are_refused(self):
        for body in [{"state": "dim"}, {}, {"state": "open", "closeIn": 0}, {"state": "open", "openIn": 60},
                     {"state": "open", "reopenIn": 60}, {"state": "open", "closeIn": 120, "reopenIn": 100},
                     {"state": "open", "closeIn": 60, "reopenIn": 86401}, {"state": "open", "closeIn": 86400},
                     {"state": "closed", "openIn": -5}, {"state": "closed", "openIn": 86400},
                     {"state": "closed", "openIn": 60, "closeIn": 30}, {"state": "closed", "reopenIn": 60},
                     {"state": "closed", "openIn": "60"}, {"state": "open", "volume": 101},
                     {"state": "open", "volume": "laut"}]:
            with self.subTest(body=body):
                with self.assertRaises(ValueError):
                    hours.build_window(body, at("10:00:00"))

    def test_hours_now_name_the_next_real_change_and_the_scheduled_volume(self):
        weekly = {"startupTimes": {"Wednesday": "07:00"}, "shutDownTimes": {"Wednesday": "19:00"}}
        two = [{"weekdays": "all", "timeOn": "08:00", "timeOff": "12:00", "volume": 30},
               {"weekdays": ["Wed"], "timeOn": "12:00", "timeOff": "14:00:00", "volume": 60},
               {"weekdays": ["Wed"], "timeOn": "11:00", "timeOff": "13:00:00", "volume": 90}]
        # (schedules, moment, open, decided by, next change, volume)
        cases = [
            (weekly, "12:00:00", True, "weekTables", "2026-12-16T19:00:00", None),
            (weekly, "20:00:00", False, "weekTables", "2026-12-23T07:00:00", None),
            (weekly, "06:59:59", False, "weekTables", "2026-12-16T07:00:00", None),
            ({}, "06:00:00", True, None, None, None),
            # The windows decide; the change from the first to the second window at 12:00 is none.
            (dict(weekly, signageOsTimes=two), "11:30:00", True, "signageOsTimes", "2026-12-16T14:00:00", 30),
            (dict(weekly, signageOsTimes=two), "12:30:00", True, "signageOsTimes", "2026-12-16T14:00:00", 60),
            (dict(weekly, signageOsTimes=two), "15:00:00", False, "signageOsTimes", "2026-12-17T08:00:00", None),
            # Windows without weekdays are unusable: the weekly tables decide.
            (dict(weekly, signageOsTimes=[{"weekdays": [], "timeOn": "00:00", "timeOff": "00:00"}]),
             "20:00:00", False, "weekTables", "2026-12-23T07:00:00", None),
        ]
        for sched, moment, is_open, decided_by, change, volume in cases:
            with self.subTest(moment=moment, keys=sorted(sched)):
                got = hours.hours_at(sched, at(moment))
                self.assertEqual((got["open"], got["decidedBy"], got["nextChange"], got["volume"]),
                                 (is_open, decided_by, change, volume))


class HoursSwitchTest(SimTestCase):
    extra_args = ("--assign-all",)

    def window_of(self, answer):
        windows = list(wire.iter_local(wire.child(answer, "SignageOsTimes"), "SignageOsOnOffTime"))
        self.assertEqual(len(windows), 1)
        w = windows[0]
        return {"weekdays": [wire.inner_text(d) for d in wire.children(wire.child(w, "Weekdays"))],
                "timeOn": wire.text_of(w, "TimeOn"), "timeOff": wire.text_of(w, "TimeOff"),
                "volume": wire.text_of(w, "Volume")}

    def seconds_from_now(self, text):
        t = dt.datetime.fromisoformat(text)
        return (t - dt.datetime.now()).total_seconds()

    def test_the_switch_reaches_the_next_answer_and_the_state(self):
        k, other = new_kennung(), new_kennung()
        for kennung in (k, other):
            self.sim.update(kennung)
        before = self.sim.update(k)

        got = self.sim.admin("hours", {"kennung": k, "state": "closed", "openIn": 60, "volume": 40})
        self.assertFalse(got["hours"]["open"])
        answer = self.sim.update(k)
        w = self.window_of(answer)
        self.assertEqual((w["weekdays"], w["volume"]), (wire.DAY_TOKENS, "40"))
        on = dt.datetime.combine(dt.date.today(), dt.time.fromisoformat(w["timeOn"]))
        self.assertLess(abs(((on - dt.datetime.now()).total_seconds() - 60 + 43200) % 86400 - 43200), 5)
        # The weekly tables the screen had travel on unchanged; the window decides over them.
        for name in ("StartupTimes", "ShutDownTimes"):
            self.assertEqual(wire.ET.tostring(wire.child(answer, name)), wire.ET.tostring(wire.child(before, name)))
        hours_now = self.sim.state()["kennungen"][k]["hours"]
        self.assertEqual((hours_now["open"], hours_now["decidedBy"]), (False, "signageOsTimes"))
        self.assertLess(abs(self.seconds_from_now(hours_now["nextChange"]) - 60), 5)
        # The other screen keeps the scenario's window around the clock.
        self.assertEqual(self.window_of(self.sim.update(other))["timeOn"],
                         self.window_of(before)["timeOn"])

        self.sim.admin("hours", {"kennung": k, "state": "open", "closeIn": 120, "reopenIn": 180})
        hours_now = self.sim.state()["kennungen"][k]["hours"]
        self.assertTrue(hours_now["open"])
        self.assertLess(abs(self.seconds_from_now(hours_now["nextChange"]) - 120), 5)

        # For all: every screen closes, including one with hours of its own.
        self.sim.admin("hours", {"all": True, "state": "closed"})
        state = self.sim.state()
        self.assertEqual([state["kennungen"][x]["hours"]["open"] for x in (k, other)], [False, False])
        self.assertFalse(state["all"]["hours"]["open"])
        self.assertEqual(self.window_of(self.sim.update(other)), self.window_of(self.sim.update(k)))

        # Reset: back to the scenario's schedules.
        self.sim.admin("hours", {"all": True, "state": "reset"})
        self.assertEqual(self.window_of(self.sim.update(k)), self.window_of(before))
        self.assertTrue(self.sim.state()["kennungen"][k]["hours"]["open"])

    def test_bad_input_is_refused_and_documented(self):
        for body in [{"state": "open"}, {"kennung": "X", "state": "half"},
                     {"kennung": "X", "state": "closed", "openIn": 90000}]:
            with self.subTest(body=body):
                self.assertFalse(self.sim.admin("hours", body, expect=400)["ok"])
        status, _h, data = self.sim.request("GET", "/admin/help")
        self.assertIn(b"POST /admin/hours", data)


if __name__ == "__main__":
    unittest.main()

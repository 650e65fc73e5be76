"""Operating hours: the windows the hours switch builds, and what a schedule means at a moment.

A window ("signageOsTimes" entry) is on from its on time to its off time on each of its weekdays;
an off time not later than the on time ends on the next day, equal times make 24 hours. The
player decides with the windows when at least one is usable and falls back to the weekly
switch-on/switch-off tables otherwise. The functions below follow the same rules, so the
admin state says what a player holding the schedule shows now and when that changes.

All times are local times of this machine (the player runs beside the simulator).
"""

import datetime as _dt

from . import wire

DAY = 86400
# "closed" without openIn: closed for the next 23 hours (then open for the hour before the
# moment it closed).
CLOSED_DEFAULT_SECONDS = 23 * 3600
# A window the switch closes "now" ended this long ago, one it opens "now" began this long
# ago: well clear of the player's decision at the moment it reads the answer.
MARGIN = 60
HOURS_STATES = ("open", "closed", "reset")


def _time_of_day(t: _dt.datetime) -> str:
    return t.strftime("%H:%M:%S")


def _seconds(body, key):
    value = body.get(key)
    if value is None:
        return None
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise ValueError("%s must be a number of seconds" % key)
    return float(value)


def build_window(body: dict, now: _dt.datetime):
    """The one window the hours switch sends for an admin body with "state" "open" or "closed".

    open:               00:00:00–00:00:00 every day (open around the clock)
    open + closeIn C:   opened a minute ago (or at reopenIn R from now, the day before), closes in C
    closed:             closed a minute ago, opens in openIn O (default 23 h)
    closed + closeIn C: as above, closing again C seconds from now (C > O)

    Raises ValueError when the times would not give the asked state now.
    """
    state = body.get("state")
    if state not in ("open", "closed"):
        raise ValueError("state must be one of %s" % (HOURS_STATES,))
    open_in, close_in, reopen_in = (_seconds(body, k) for k in ("openIn", "closeIn", "reopenIn"))
    window = {"weekdays": list(wire.DAY_TOKENS)}
    if state == "open":
        if open_in is not None:
            raise ValueError('"openIn" goes with state "closed"')
        if close_in is None:
            if reopen_in is not None:
                raise ValueError('"reopenIn" needs "closeIn"')
            window.update(timeOn="00:00:00", timeOff="00:00:00")
        else:
            on_rel = reopen_in if reopen_in is not None else -MARGIN
            if close_in <= 0:
                raise ValueError('"closeIn" must be more than 0')
            if reopen_in is not None and not close_in < reopen_in <= DAY:
                raise ValueError('"reopenIn" must lie after "closeIn" and within a day from now')
            if reopen_in is None and close_in >= DAY - MARGIN:
                raise ValueError('"closeIn" must be less than a day')
            window.update(timeOn=_time_of_day(now + _dt.timedelta(seconds=on_rel)),
                          timeOff=_time_of_day(now + _dt.timedelta(seconds=close_in)))
    else:
        if reopen_in is not None:
            raise ValueError('"reopenIn" goes with state "open"')
        on_rel = open_in if open_in is not None else CLOSED_DEFAULT_SECONDS
        off_rel = close_in if close_in is not None else -MARGIN
        if on_rel <= 0:
            raise ValueError('"openIn" must be more than 0')
        if close_in is not None and not on_rel < close_in < DAY:
            raise ValueError('"closeIn" must lie after "openIn" and within a day from now')
        if close_in is None and on_rel >= DAY - MARGIN:
            raise ValueError('"openIn" must be less than a day')
        window.update(timeOn=_time_of_day(now + _dt.timedelta(seconds=on_rel)),
                      timeOff=_time_of_day(now + _dt.timedelta(seconds=off_rel)))
    if body.get("volume") is not None:
        volume = body["volume"]
        if isinstance(volume, bool) or not isinstance(volume, int) or not 0 <= volume <= 100:
            raise ValueError('"volume" must be a whole percentage 0 to 100')
        window["volume"] = volume
    return window


# ------------------------------------------------------------------- reading a schedule

def parse_time_of_day(text):
    """Seconds from the start of the day of "h", "h:m" or "h:m:s", or None (no range checks)."""
    if text is None or not str(text).strip():
        return None
    parts = str(text).strip().split(":")

    def num(p):
        try:
            return int(p.strip())
        except ValueError:
            return None

    hours = num(parts[0])
    if hours is None:
        return None
    rest = [num(p) or 0 for p in parts[1:3]] + [0, 0]
    return hours * 3600 + rest[0] * 60 + rest[1]


def _days_of(window):
    tokens = window.get("weekdays") or []
    if tokens == "all":
        return set(range(7))
    return {wire.DAY_TOKENS.index(t.strip().capitalize()) for t in tokens
            if t.strip().capitalize() in wire.DAY_TOKENS}


def _instance(window, day_start):
    """(on, off) of a window on the day starting at day_start, or None."""
    on, off = parse_time_of_day(window.get("timeOn")), parse_time_of_day(window.get("timeOff"))
    days = _days_of(window)
    if on is None or off is None or day_start.weekday() not in days:
        return None
    on_at = day_start + _dt.timedelta(seconds=on)
    off_at = day_start + _dt.timedelta(seconds=off)
    if off_at <= on_at:
        off_at += _dt.timedelta(days=1)
    return on_at, off_at


def _usable(windows):
    return [w for w in windows or [] if parse_time_of_day(w.get("timeOn")) is not None
            and parse_time_of_day(w.get("timeOff")) is not None and _days_of(w)]


def _midnight(t):
    return t.replace(hour=0, minute=0, second=0, microsecond=0)


def _covering(windows, t):
    for w in windows:
        for back in (1, 0):
            inst = _instance(w, _midnight(t) - _dt.timedelta(days=back))
            if inst and inst[0] <= t < inst[1]:
                yield w


def _next_window_boundary(windows, t):
    best = None
    for i in range(-1, 9):
        for w in windows:
            inst = _instance(w, _midnight(t) + _dt.timedelta(days=i))
            for b in inst or ():
                if b > t and (best is None or b < best):
                    best = b
    return best


def _table_occurrences(table, t, step):
    """Switch times of a weekly table (weekday name -> "HH:MM[:SS]" or None) from t's day on, by step days."""
    for i in range(8):
        day_start = _midnight(t) + _dt.timedelta(days=step * i)
        value = (table or {}).get(wire.WEEKDAY_NAMES[(day_start.weekday() + 1) % 7])
        if value in (None, "", "never", "nie"):
            continue
        yield day_start + _dt.timedelta(seconds=parse_time_of_day(value) or 0)


def _last(table, t):
    return next((c for c in _table_occurrences(table, t, -1) if c <= t), None)


def _next(table, t):
    return next((c for c in _table_occurrences(table, t, 1) if c > t), None)


def open_at(schedules, t):
    """Whether the screen is inside its hours at t: the windows decide when one is usable,
    otherwise the weekly tables (on when no switch-off time has passed yet)."""
    schedules = schedules or {}
    windows = _usable(schedules.get("signageOsTimes"))
    if windows:
        return any(True for _ in _covering(windows, t))
    last_on, last_off = _last(schedules.get("startupTimes"), t), _last(schedules.get("shutDownTimes"), t)
    return last_off is None or (last_on is not None and last_on >= last_off)


def next_boundary(schedules, t):
    """The next moment after t at which the decision is taken again, or None."""
    schedules = schedules or {}
    windows = _usable(schedules.get("signageOsTimes"))
    if windows:
        return _next_window_boundary(windows, t)
    candidates = [c for c in (_next(schedules.get("startupTimes"), t), _next(schedules.get("shutDownTimes"), t))
                  if c is not None]
    return min(candidates) if candidates else None


def hours_at(schedules, t: _dt.datetime):
    """What a player holding these schedules shows at the local moment t (naive local time):
    {"open", "decidedBy" ("signageOsTimes", "weekTables" or None), "nextChange" (local time text
    or None), "volume" (the scheduled percentage or None)}.
    """
    schedules = schedules or {}
    windows = _usable(schedules.get("signageOsTimes"))
    if windows:
        decided_by = "signageOsTimes"
        volume = next((w["volume"] for w in _covering([w for w in windows if w.get("volume") is not None], t)),
                      None)
    else:
        decided_by = "weekTables" if (schedules.get("startupTimes") or schedules.get("shutDownTimes")) else None
        volume = None
    is_open = open_at(schedules, t)
    # A boundary where nothing changes (one window ends as the next begins) is skipped: the
    # state names the moment the screen really changes.
    boundary = next_boundary(schedules, t)
    for _ in range(32):
        if boundary is None or open_at(schedules, boundary) != is_open:
            break
        boundary = next_boundary(schedules, boundary)
    else:
        boundary = None
    return {"open": is_open, "decidedBy": decided_by,
            "nextChange": boundary.isoformat(timespec="seconds") if boundary else None, "volume": volume}

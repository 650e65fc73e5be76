"""Wire formats of the signage SOAP service, seen from the server side.

Everything here is pure text/bytes work: envelopes, the serialised
SerialisationObject layers, Windows-1252, the status record of an Update
request, the inner Update answer, PlayerEvent elements and schedule XML.
"""

import base64
import datetime as _dt
import re
import xml.etree.ElementTree as ET

SOAP_ENV_NS = "http://schemas.xmlsoap.org/soap/envelope/"
XSI_NS = "http://www.w3.org/2001/XMLSchema-instance"
XSD_NS = "http://www.w3.org/2001/XMLSchema"
DEFAULT_NAMESPACE = "http://qiro.local/signage/"
ZERO_GUID = "00000000-0000-0000-0000-000000000000"

XML_DECL_UTF8 = '<?xml version="1.0" encoding="utf-8"?>'
XML_DECL_UTF16 = '<?xml version="1.0" encoding="utf-16"?>'

UPDATE_REQUEST_SERTYPE = ("korvalinstudio.Extern.PlayerService.UpdateRequest, korvalinstudio.Extern, "
                          "Culture=neutral, PublicKeyToken=null")
UPDATE_RESPONSE_SERTYPE = ("korvalinstudio.Extern.PlayerService.UpdateResponse, korvalinstudio.Extern, "
                           "Culture=neutral, PublicKeyToken=null")

# Children of the status record and of the request, in the order the player must send them.
STATUS_FIELDS = [
    "BildschirmStatusID", "LizenzID", "IPAdresse", "MacAdresse", "AppVersion", "AppCPUUsage",
    "AppMemory", "ComLocalHostname", "ComLocalIPAddress", "OSFullName", "OSPlatform", "OSVersion",
    "AufloesungBreite", "AufloesungHoehe", "Date", "LaufzeitInSekunden", "StartupTime", "AppName",
    "BilschirmVersionsnummer", "AverageDownloadspeed",
]
REQUEST_FIELDS = ["Status", "ForceUpdate", "MediumNr", "StartUpTimer", "StartDownTimer"]
PLAYER_START_FIELDS = ["kennung", "forcekennung", "name"]
EVENT_FIELDS = ["EventId", "EventTime", "EventType", "EventInfo"]
EVENT_INFO_FIELDS = ["AdHocContentId", "AdHocContainerId", "AdHocBlockId", "SpotId"]
WEEKDAY_NAMES = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"]
DAY_TOKENS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]

_ISO_UTC_RE = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}(\d{3})?Z$")


# ---------------------------------------------------------------- Windows-1252

def cp1252_decode(data: bytes) -> str:
    """Decode Windows-1252; the five undefined bytes map to the code point of the same value."""
    out = []
    for b in data:
        if 0x80 <= b <= 0x9F:
            try:
                out.append(bytes([b]).decode("cp1252"))
            except UnicodeDecodeError:
                out.append(chr(b))
        else:
            out.append(chr(b))
    return "".join(out)


def cp1252_encode(text: str) -> bytes:
    """Encode Windows-1252; characters outside it become XML character references.

    Only used for texts that end up inside XML character data, where a reference
    stands for the same character after parsing.
    """
    return text.encode("cp1252", errors="xmlcharrefreplace")


# ---------------------------------------------------------------- small XML helpers

def xml_escape(text: str) -> str:
    """Escape text the way the player does: &, < and >; quotes stay as they are."""
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def strip_decl(text: str) -> str:
    text = text.lstrip()
    text = text.replace("\ufeff", "", 1)
    if text.startswith("<?xml"):
        end = text.find("?>")
        if end >= 0:
            text = text[end + 2:].lstrip()
    return text


def local(tag: str) -> str:
    return tag.rsplit("}", 1)[-1] if isinstance(tag, str) else ""


def ns_of(tag: str) -> str:
    return tag[1:].split("}", 1)[0] if tag.startswith("{") else ""


def children(el):
    return [c for c in el if isinstance(c.tag, str)]


def child(el, name):
    for c in children(el):
        if local(c.tag) == name:
            return c
    return None


def inner_text(el) -> str:
    return "".join(el.itertext()).strip() if el is not None else ""


def text_of(el, name) -> str:
    return inner_text(child(el, name))


def iter_local(el, name):
    for e in el.iter():
        if local(e.tag) == name:
            yield e


def iso_utc(t: _dt.datetime) -> str:
    """UTC instant as 2025-03-01T07:05:09.120Z."""
    t = t.astimezone(_dt.timezone.utc)
    return t.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (t.microsecond // 1000)


def server_time_text(t: _dt.datetime, style: str = "utc-ms") -> str:
    """The server clock in one of the ISO 8601 forms the player must accept."""
    t = t.astimezone(_dt.timezone.utc)
    if style == "utc-7":
        return t.strftime("%Y-%m-%dT%H:%M:%S.") + "%06d0Z" % t.microsecond
    if style == "offset":
        lt = t.astimezone()
        off = lt.strftime("%z")
        return lt.strftime("%Y-%m-%dT%H:%M:%S.") + "%03d" % (lt.microsecond // 1000) + off[:3] + ":" + off[3:]
    if style == "local":
        lt = t.astimezone()
        return lt.strftime("%Y-%m-%dT%H:%M:%S.") + "%03d" % (lt.microsecond // 1000)
    return iso_utc(t)


# ---------------------------------------------------------------- envelopes

def envelope(body_xml: str) -> bytes:
    return (XML_DECL_UTF8
            + '<soap:Envelope xmlns:soap="%s" xmlns:xsi="%s" xmlns:xsd="%s"><soap:Body>' % (SOAP_ENV_NS, XSI_NS, XSD_NS)
            + body_xml + "</soap:Body></soap:Envelope>").encode("utf-8")


def soap_fault(message: str, code: str = "soap:Server") -> bytes:
    return envelope("<soap:Fault><faultcode>%s</faultcode><faultstring>%s</faultstring><detail /></soap:Fault>"
                    % (code, xml_escape(message)))


class SoapRequest:
    """One parsed SOAP call: operation element, its namespace and the problems found on the way."""

    def __init__(self, operation, namespace, element, problems):
        self.operation = operation
        self.namespace = namespace
        self.element = element
        self.problems = problems


def parse_soap_request(body: bytes, soap_action, content_type, namespace) -> SoapRequest:
    """Parse a POSTed envelope. Raises ValueError when no operation can be found."""
    problems = []
    if not (content_type or "").lower().startswith("text/xml"):
        problems.append("Content-Type is %r, expected text/xml; charset=utf-8" % content_type)
    text = body.decode("utf-8")
    if not text.startswith(XML_DECL_UTF8):
        problems.append("envelope does not start with the utf-8 XML declaration")
    root = ET.fromstring(strip_decl(text))
    if root.tag != "{%s}Envelope" % SOAP_ENV_NS:
        raise ValueError("not a SOAP 1.1 envelope: %s" % root.tag)
    if any(local(c.tag) == "Header" for c in children(root)):
        problems.append("envelope has a Header element")
    body_el = child(root, "Body")
    if body_el is None or not children(body_el):
        raise ValueError("SOAP body without operation element")
    op_el = children(body_el)[0]
    op, ns = local(op_el.tag), ns_of(op_el.tag)
    if ns != namespace:
        problems.append("operation namespace %r differs from %r" % (ns, namespace))
    expected_action = '"%s%s"' % (namespace, op)
    if soap_action != expected_action:
        problems.append("SOAPAction %r, expected %r" % (soap_action, expected_action))
    return SoapRequest(op, ns, op_el, problems)


def _check_order(el, expected, what, problems):
    names = [local(c.tag) for c in children(el)]
    if names != expected:
        problems.append("%s children %s, expected %s" % (what, names, expected))


# ---------------------------------------------------------------- PlayerStart

def parse_player_start(op_el):
    problems = []
    _check_order(op_el, PLAYER_START_FIELDS, "PlayerStart", problems)
    return {f: text_of(op_el, f) for f in PLAYER_START_FIELDS}, problems


def player_start_response(namespace: str) -> bytes:
    return envelope('<PlayerStartResponse xmlns="%s"><PlayerStartResult>true</PlayerStartResult>'
                    '</PlayerStartResponse>' % namespace)


# ---------------------------------------------------------------- Update request

def encode_update_request(status: dict, force=False, medium="9") -> str:
    """Build the Base64 'req' text of an Update call (what a player sends)."""
    status_xml = "<Status>" + "".join("<%s>%s</%s>" % (f, xml_escape(str(status.get(f, ""))), f)
                                      for f in STATUS_FIELDS) + "</Status>"
    attrs = ' xmlns:xsi="%s" xmlns:xsd="%s"' % (XSI_NS, XSD_NS)
    inner = (XML_DECL_UTF16 + "\r\n<UpdateRequest" + attrs + ">" + status_xml
             + "<ForceUpdate>%s</ForceUpdate><MediumNr>%s</MediumNr>" % ("true" if force else "false", medium)
             + "<StartUpTimer>false</StartUpTimer><StartDownTimer>true</StartDownTimer></UpdateRequest>")
    outer = (XML_DECL_UTF16 + "\r\n<SerialisationObject" + attrs + "><SerType>" + UPDATE_REQUEST_SERTYPE
             + "</SerType><SerContent>" + xml_escape(inner) + "</SerContent></SerialisationObject>")
    return base64.b64encode(cp1252_encode(outer)).decode("ascii")


def decode_update_request(req_text: str):
    """Decode the 'req' of an Update call through all its layers.

    Returns (record, problems, layers): record holds the status fields, ForceUpdate and the
    other request values; layers holds the decoded serialised and inner documents as text.
    Raises ValueError (or an XML/Base64 error) when a layer cannot be read at all.
    """
    problems = []
    raw = base64.b64decode(req_text.strip(), validate=True)
    outer_text = cp1252_decode(raw)
    if not outer_text.startswith(XML_DECL_UTF16 + "\r\n<SerialisationObject"):
        problems.append("serialised request does not start with the utf-16 declaration, CRLF and SerialisationObject")
    outer = ET.fromstring(strip_decl(outer_text))
    if local(outer.tag) != "SerialisationObject":
        problems.append("outer root is %s, expected SerialisationObject" % local(outer.tag))
    _check_xsi_xsd(outer_text, "SerialisationObject", problems)
    _check_order(outer, ["SerType", "SerContent"], "SerialisationObject", problems)
    sertype = text_of(outer, "SerType")
    if sertype != UPDATE_REQUEST_SERTYPE:
        problems.append("SerType is %r" % sertype)
    ser_content = child(outer, "SerContent")
    inner_text_ = "".join(ser_content.itertext()) if ser_content is not None else ""
    if not inner_text_.strip():
        raise ValueError("SerialisationObject without SerContent")
    # An XML parser turns the CR LF inside SerContent into LF, so the raw text is checked.
    if "<SerContent>" + xml_escape(XML_DECL_UTF16 + "\r\n<UpdateRequest") not in outer_text:
        problems.append("inner request does not start with the utf-16 declaration, CRLF and UpdateRequest")
    _check_xsi_xsd(inner_text_, "UpdateRequest", problems)
    inner = ET.fromstring(strip_decl(inner_text_))
    if local(inner.tag) != "UpdateRequest":
        problems.append("inner root is %s, expected UpdateRequest" % local(inner.tag))
    _check_order(inner, REQUEST_FIELDS, "UpdateRequest", problems)
    status_el = child(inner, "Status")
    status = {}
    if status_el is None:
        problems.append("UpdateRequest without Status")
    else:
        _check_order(status_el, STATUS_FIELDS, "Status", problems)
        status = {local(c.tag): inner_text(c) for c in children(status_el)}
    record = {
        "status": status,
        "forceUpdate": text_of(inner, "ForceUpdate"),
        "mediumNr": text_of(inner, "MediumNr"),
        "startUpTimer": text_of(inner, "StartUpTimer"),
        "startDownTimer": text_of(inner, "StartDownTimer"),
    }
    _check_status_values(record, problems)
    return record, problems, {"serialised": outer_text, "inner": inner_text_}


def _check_xsi_xsd(text, root_name, problems):
    m = re.search(r"<%s\b([^>]*)>" % root_name, text)
    want = ' xmlns:xsi="%s" xmlns:xsd="%s"' % (XSI_NS, XSD_NS)
    if not m or m.group(1) != want:
        problems.append("%s start tag attributes %r, expected %r" % (root_name, m.group(1) if m else None, want))


def _check_status_values(record, problems):
    s = record["status"]
    fixed = {"IPAdresse": "", "MacAdresse": "", "AppCPUUsage": "0", "AppMemory": "0", "ComLocalIPAddress": "",
             "OSFullName": "Windows", "OSPlatform": "Windows", "AppName": "Legacyapp", "AverageDownloadspeed": "0",
             "OSVersion": "TW9kZWw6ICAtIFNlcmlhbDog"}
    for k, v in fixed.items():
        if k in s and s[k] != v:
            problems.append("Status/%s is %r, expected %r" % (k, s[k], v))
    if s.get("BildschirmStatusID") != s.get("LizenzID"):
        problems.append("BildschirmStatusID and LizenzID differ")
    for k in ("AufloesungBreite", "AufloesungHoehe", "LaufzeitInSekunden", "BilschirmVersionsnummer"):
        if k in s and not re.fullmatch(r"-?\d+", s[k]):
            problems.append("Status/%s is not an integer: %r" % (k, s[k]))
    if "Date" in s and not _ISO_UTC_RE.match(s["Date"]):
        problems.append("Status/Date %r is not a UTC ISO 8601 instant with milliseconds" % s["Date"])
    st = s.get("StartupTime")
    if st is not None and st != "0001-01-01T00:00:00.0000000" and not _ISO_UTC_RE.match(st):
        problems.append("Status/StartupTime %r has an unexpected form" % st)
    if record["forceUpdate"] not in ("true", "false"):
        problems.append("ForceUpdate is %r" % record["forceUpdate"])
    for k, v in (("mediumNr", "9"), ("startUpTimer", "false"), ("startDownTimer", "true")):
        if record[k] != v:
            problems.append("%s is %r, expected %r" % (k, record[k], v))


# ---------------------------------------------------------------- Update answer

def _el(parent, name, text=None):
    e = ET.SubElement(parent, name)
    if text is not None:
        e.text = str(text)
    return e


def xml_bool(v) -> str:
    return "true" if v else "false"


def json_to_xml(parent, name, value):
    """Append value as element `name`: dicts become child elements, lists repeat their items.

    A list item that is a dict with exactly one key becomes an element of that key's name,
    a plain item becomes a <string> element (the form .NET gives string lists).
    """
    e = ET.SubElement(parent, name)
    _fill(e, value)
    return e


def _fill(e, value):
    if isinstance(value, dict):
        for k, v in value.items():
            if k.startswith("@"):
                e.set(k[1:], str(v))
            else:
                json_to_xml(e, k, v)
    elif isinstance(value, list):
        for item in value:
            if isinstance(item, dict) and len(item) == 1:
                k, v = next(iter(item.items()))
                json_to_xml(e, k, v)
            else:
                json_to_xml(e, "string", item)
    elif isinstance(value, bool):
        e.text = xml_bool(value)
    elif value is None:
        pass
    else:
        e.text = str(value)


def _hms(text):
    parts = [int(p) for p in str(text).split(":")] + [0, 0]
    return parts[0], parts[1], parts[2]


def week_schedule_xml(parent, name, days: dict):
    """days: weekday name (Sunday..Saturday) -> "HH:MM[:SS]" or None for never; missing days are never."""
    el = _el(parent, name)
    for day in WEEKDAY_NAMES:
        d = _el(el, day)
        value = days.get(day)
        if value in (None, "", "never", "nie"):
            h = m = s = 0
            never = True
        else:
            h, m, s = _hms(value)
            never = False
        _el(d, "IsNever", xml_bool(never))
        _el(d, "Hours", h)
        _el(d, "Minutes", m)
        _el(d, "Seconds", s)
    return el


def signage_os_xml(parent, windows: list):
    el = _el(parent, "SignageOsTimes")
    for w in windows:
        t = _el(el, "SignageOsOnOffTime")
        wd = _el(t, "Weekdays")
        for token in w.get("weekdays", []):
            _el(wd, "string", token)
        if w.get("timeOn") is not None:
            _el(t, "TimeOn", w["timeOn"])
        if w.get("timeOff") is not None:
            _el(t, "TimeOff", w["timeOff"])
        if w.get("volume") is not None:
            _el(t, "Volume", int(w["volume"]))
    return el


def manifest_entry_xml(parent, entry: dict):
    e = _el(parent, "DataServiceGetUpdateFile")
    _el(e, "UpdateTyp", entry.get("updateTyp", 0))
    _el(e, "FilePath", entry["filePath"])
    _el(e, "FileName", entry["fileName"])
    _el(e, "FileExtension", entry.get("fileExtension", ""))
    _el(e, "FileUrl", entry.get("fileUrl", ""))
    _el(e, "FileHashKey", entry.get("fileHashKey", ""))
    return e


def build_inner_answer(values: dict, schedules, manifest, playlists) -> str:
    """The inner Update answer document (as text, with its utf-16 declaration).

    values: element name -> value for the plain children, in order.
    schedules: dict with optional "startupTimes", "shutDownTimes", "signageOsTimes", "legacyNames".
    manifest: list of manifest entry dicts; playlists: list of ET elements named Playlist.
    """
    root = ET.Element("UpdateResponse")
    for k, v in values.items():
        _el(root, k, xml_bool(v) if isinstance(v, bool) else ("" if v is None else v))
    if schedules:
        legacy = schedules.get("legacyNames", False)
        if schedules.get("startupTimes") is not None:
            week_schedule_xml(root, "Startzeiten" if legacy else "StartupTimes", schedules["startupTimes"])
        if schedules.get("shutDownTimes") is not None:
            week_schedule_xml(root, "Endzeiten" if legacy else "ShutDownTimes", schedules["shutDownTimes"])
        if schedules.get("signageOsTimes") is not None:
            signage_os_xml(root, schedules["signageOsTimes"])
    files = _el(root, "Files")
    for entry in manifest:
        manifest_entry_xml(files, entry)
    pls = _el(root, "Playlists")
    for p in playlists:
        pls.append(p)
    ET.indent(root, space="  ")
    body = ET.tostring(root, encoding="unicode")
    body = body.replace("<UpdateResponse>", '<UpdateResponse xmlns:xsi="%s" xmlns:xsd="%s">' % (XSI_NS, XSD_NS), 1)
    return XML_DECL_UTF16 + "\r\n" + body


def serialise(inner_doc: str, sertype: str = UPDATE_RESPONSE_SERTYPE) -> str:
    return (XML_DECL_UTF16 + '\r\n<SerialisationObject xmlns:xsi="%s" xmlns:xsd="%s"><SerType>%s</SerType>'
            '<SerContent>%s</SerContent></SerialisationObject>' % (XSI_NS, XSD_NS, sertype, xml_escape(inner_doc)))


def update_response(namespace: str, serialised_doc: str) -> bytes:
    b64 = base64.b64encode(cp1252_encode(serialised_doc)).decode("ascii")
    return envelope('<UpdateResponse xmlns="%s"><UpdateResult>%s</UpdateResult></UpdateResponse>' % (namespace, b64))


def decode_update_response(soap_bytes: bytes):
    """Read an Update answer back the way the player does; returns (serialised text, inner root element)."""
    root = ET.fromstring(strip_decl(soap_bytes.decode("utf-8")))
    result = next(iter_local(root, "UpdateResult"), None)
    b64 = inner_text(result)
    if not b64:
        raise ValueError("Update: kein UpdateResult in der Antwort")
    serialised = strip_decl(cp1252_decode(base64.b64decode(b64)))
    outer = ET.fromstring(serialised)
    sc = next(iter_local(outer, "SerContent"), None)
    inner = "".join(sc.itertext()) if sc is not None else ""
    if not inner.strip():
        raise ValueError("SerialisationObject ohne SerContent")
    return serialised, ET.fromstring(strip_decl(inner))


# ---------------------------------------------------------------- SendEvents

def parse_send_events(op_el):
    """Events of a SendEvents call: a list of dicts plus the problems found."""
    problems = []
    req = child(op_el, "req")
    events = []
    if req is None:
        problems.append("SendEvents without req")
        return events, problems
    for pe in children(req):
        if local(pe.tag) != "PlayerEvent":
            problems.append("unexpected element %s in req" % local(pe.tag))
            continue
        _check_order(pe, EVENT_FIELDS, "PlayerEvent", problems)
        info = child(pe, "EventInfo")
        if info is not None:
            _check_order(info, EVENT_INFO_FIELDS, "EventInfo", problems)
        ev = {f: text_of(pe, f) for f in EVENT_FIELDS[:3]}
        ev["EventInfo"] = {f: text_of(info, f) if info is not None else "" for f in EVENT_INFO_FIELDS}
        if not _ISO_UTC_RE.match(ev["EventTime"]):
            problems.append("EventTime %r is not a UTC ISO 8601 instant with milliseconds" % ev["EventTime"])
        if ev["EventType"] not in ("1", "2"):
            problems.append("EventType %r is neither 1 nor 2" % ev["EventType"])
        events.append(ev)
    return events, problems


def send_events_response(namespace: str, guids) -> bytes:
    return envelope('<SendEventsResponse xmlns="%s"><SendEventsResult>%s</SendEventsResult></SendEventsResponse>'
                    % (namespace, "".join("<guid>%s</guid>" % xml_escape(g) for g in guids)))


def player_event_xml(ev: dict) -> str:
    info = ev.get("EventInfo", {})
    return ("<PlayerEvent><EventId>%s</EventId><EventTime>%s</EventTime><EventType>%s</EventType><EventInfo>"
            % (ev["EventId"], ev["EventTime"], ev["EventType"])
            + "".join("<%s>%s</%s>" % (f, info.get(f, ZERO_GUID), f) for f in EVENT_INFO_FIELDS)
            + "</EventInfo></PlayerEvent>")


# ---------------------------------------------------------------- player-side envelopes (tests, tools)

def request_envelope(namespace: str, operation: str, inner_xml: str) -> bytes:
    return (XML_DECL_UTF8 + '<soap:Envelope xmlns:soap="%s"><soap:Body><%s xmlns="%s">%s</%s></soap:Body>'
            '</soap:Envelope>' % (SOAP_ENV_NS, operation, namespace, inner_xml, operation)).encode("utf-8")


def soap_action(namespace: str, operation: str) -> str:
    return '"%s%s"' % (namespace, operation)

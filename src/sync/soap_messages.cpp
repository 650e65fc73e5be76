/*
 * Builds the request texts of the signage SOAP service and decodes its answers. The Update request
 * nests a Status record in an UpdateRequest document. That document is escaped into a
 * SerialisationObject, encoded as Windows-1252, Base64-encoded and wrapped in the Update element,
 * and envelope() adds the SOAP frame. decodeUpdateAnswer reverses these layers in one buffer: it
 * parses each layer in place, moves the next layer's text to the front of the buffer, decodes it
 * and finally hands the buffer to UpdateResponse::parseUtf8. UpdateResponse keeps the bytes and
 * the DOM together in a shared Storage so its nodes stay valid while any copy lives, and xmlToJson
 * turns playlist elements into ordered JSON.
 */
#include "soap_messages.h"

#include "storage/build_settings.h"
#include "storage/xml_fields.h"
#include "storage/xml_text.h"
#include "sync/sync_error.h"
#include "sync/windows1252.h"

#include <QByteArray>

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

namespace soap {
namespace {

using xml_fields::firstElementNamed;
using xml_fields::forEachElement;
using xml_fields::forEachNode;
using xml_fields::hasLocalName;
using xml_fields::localNameOf;

using json = nlohmann::ordered_json;

// Begins with a space so it can follow an element name directly, as in "<UpdateRequest" + this +
// ">".
constexpr const char *kSchemaNamespaces =
    R"( xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:xsd="http://www.w3.org/2001/XMLSchema")";
// Prefixes both nested request documents; the CRLF puts their root element on the next line.
constexpr const char *kUtf16Decl = "<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n";
constexpr const char *kSerType = "korvalinstudio.Extern.PlayerService.UpdateRequest, korvalinstudio.Extern, "
                                 "Culture=neutral, PublicKeyToken=null";

// The text goes in unescaped, so callers pass escaped or fixed text. The two-argument arg
// substitutes in one pass, so a "%1" inside `text` stays literal. Example: element("A", "1") gives
// "<A>1</A>".
QString element(const char *name, const QString &text)
{
    return QStringLiteral("<%1>%2</%1>").arg(QLatin1String(name), text);
}

constexpr unsigned kParseOptions = xml_fields::parseOptions;

// The message names the layer (`what`), pugixml's description and the byte offset where parsing
// stopped.
void throwUnreadable(const pugi::xml_parse_result &result, const QString &what)
{
    throw SyncError(QStringLiteral("%1: XML nicht lesbar: %2 (Byte %3)")
                        .arg(what, QString::fromUtf8(result.description()))
                        .arg(result.offset));
}

void parseInto(pugi::xml_document &doc, const QString &text, const QString &what)
{
    // pugixml's load_buffer copies the bytes, so `doc` does not depend on this local buffer after
    // return.
    const QByteArray utf8 = text.toUtf8();
    const pugi::xml_parse_result result =
        doc.load_buffer(utf8.constData(), static_cast<size_t>(utf8.size()), kParseOptions, pugi::encoding_utf8);
    if (!result)
        throwUnreadable(result, what);
}

// Parses `size` bytes of UTF-8 at `data` without copying them: the DOM's strings point into
// the buffer, which must outlive `doc` and is changed by the parse.
void parseInPlace(pugi::xml_document &doc, char *data, qsizetype size, const QString &what)
{
    const pugi::xml_parse_result result =
        doc.load_buffer_inplace(data, static_cast<size_t>(size), kParseOptions, pugi::encoding_utf8);
    if (!result)
        throwUnreadable(result, what);
}

// Only the six ASCII whitespace bytes; bytes of multi-byte UTF-8 sequences are all 0x80 or above
// and never match.
bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Only narrows the view and leaves the bytes where they are; decodeUpdateAnswer relies on this
// when it copies from the view's data().
std::string_view trimmedAscii(std::string_view text)
{
    while (!text.empty() && isAsciiSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isAsciiSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// All text below `element` (as innerText, in UTF-8). When it is a single text or CDATA node,
// a view of that node's value inside the parsed buffer; otherwise the joined text in `storage`.
std::string_view textView(const pugi::xml_node &element, std::string &storage)
{
    const pugi::xml_node only = element.first_child();
    // Fast path: the view points at the value inside the parsed buffer and stays valid only while
    // the document and that buffer live.
    if (only && !only.next_sibling() && (only.type() == pugi::node_pcdata || only.type() == pugi::node_cdata))
        return std::string_view(only.value());
    // Any other content joins the text and CDATA values that forEachNode visits, in its order. The
    // text is appended, so callers pass an empty `storage`.
    forEachNode(element, [&](const pugi::xml_node &n) {
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)
            storage += n.value();
        return true;
    });
    return storage;
}

// Where the document in `bytes` starts: after leading whitespace, with the first U+FEFF
// removed (in place), and past an XML declaration and the whitespace after it. A declaration
// without "?>" is left in place (the parse then reports it). The byte form of xml_fields::stripDeclaration.
qsizetype stripDeclInPlace(QByteArray &bytes)
{
    qsizetype start = 0;
    while (start < bytes.size() && isAsciiSpace(bytes.at(start)))
        ++start;
    // The three bytes are removed and the rest shifts left, so when the mark followed the
    // whitespace, `start` points at the first byte after it.
    const qsizetype bom = bytes.indexOf("\xEF\xBB\xBF", start);
    if (bom >= 0)
        bytes.remove(bom, 3);
    if (!QByteArrayView(bytes).sliced(start).startsWith("<?xml"))
        return start;
    // The first "?>" from `start` ends the declaration.
    const qsizetype end = bytes.indexOf("?>", start);
    if (end < 0)
        return start;
    // Example: for "<?xml version=\"1.0\"?>\r\n<A/>" the result is the index of "<A/>".
    qsizetype after = end + 2;
    while (after < bytes.size() && isAsciiSpace(bytes.at(after)))
        ++after;
    return after;
}

// Rewrites Windows-1252 bytes as UTF-8 in the same buffer (growing it by the extra bytes the
// characters above 0x7F need), from the back so that nothing is overwritten before it is read.
void windows1252ToUtf8InPlace(QByteArray &bytes)
{
    // Built once by decoding the 128 high bytes, so index b - 0x80 holds the character of byte b;
    // this relies on decode giving one UTF-16 unit per byte.
    static const QString high = [] {
        QByteArray all;
        for (int b = 0x80; b <= 0xFF; ++b)
            all.append(char(b));
        return windows1252::decode(all);
    }();
    const auto codePoint = [](uchar b) { return high.at(b - 0x80).unicode(); };
    const qsizetype size = bytes.size();
    qsizetype extra = 0;
    // First pass counts the growth: a character below U+0800 needs two UTF-8 bytes (one extra), a
    // higher one three (two extra). A char16_t never needs four.
    for (qsizetype i = 0; i < size; ++i) {
        const auto b = uchar(bytes.at(i));
        if (b >= 0x80)
            extra += codePoint(b) < 0x800 ? 1 : 2;
    }
    // Pure ASCII input is left as it is, with no resize.
    if (extra == 0)
        return;
    bytes.resize(size + extra);
    char *d = bytes.data();
    qsizetype out = size + extra;
    // Walking from the back, `out` minus `in` equals the extra bytes still to be placed, never
    // negative. Each write therefore lands at or beyond the byte just read. Example: [0x41, b]
    // with one extra byte grows to 3; b goes to positions 2 and 1, and 0x41 stays at 0.
    for (qsizetype in = size; in-- > 0;) {
        const auto b = uchar(d[in]);
        if (b < 0x80) {
            d[--out] = char(b);
            continue;
        }
        const char16_t cp = codePoint(b);
        // The low six bits go last as a continuation byte. Before them come the lead 110xxxxx for
        // two bytes, or a continuation byte and the lead 1110xxxx for three.
        d[--out] = char(0x80 | (cp & 0x3F));
        if (cp < 0x800) {
            d[--out] = char(0xC0 | (cp >> 6));
        } else {
            d[--out] = char(0x80 | ((cp >> 6) & 0x3F));
            d[--out] = char(0xE0 | (cp >> 12));
        }
    }
}

bool isTrue(const std::optional<QString> &value)
{
    // A missing value is false; "TRUE" and "True" are true, while "1" is not.
    return value && value->compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

int intOr(const std::optional<QString> &value, int fallback)
{
    if (!value)
        return fallback;
    bool ok = false;
    // Non-numeric text and values outside int both fail toInt and give the fallback.
    const int v = value->toInt(&ok);
    return ok ? v : fallback;
}

std::optional<QString> nonEmpty(const std::optional<QString> &value)
{
    if (!value || value->isEmpty())
        return std::nullopt;
    return value;
}

bool isAsciiDigits(QStringView s)
{
    // Empty gives false, so in xmlScalar a lone "-" or "" stays text.
    if (s.isEmpty())
        return false;
    for (QChar c : s) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

json toJson(const pugi::xml_node &element, int depth)
{
    // Depth 1 is the element given to xmlToJson and the check runs first, so 256 levels convert
    // and the 257th throws.
    if (depth > xmlToJsonMaxDepth) {
        throw SyncError(QStringLiteral("Playlist: XML tiefer als %1 Ebenen verschachtelt")
                            .arg(xmlToJsonMaxDepth));
    }
    const QString name = localName(element);
    // List-set elements ignore attributes and text and always become arrays, even with zero or one
    // child element.
    if (isListElement(name)) {
        json list = json::array();
        for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
            if (c.type() == pugi::node_element)
                list.push_back(toJson(c, depth + 1));
        }
        return list;
    }

    // Children grouped by local name, groups in order of first appearance.
    std::vector<std::pair<std::string, std::vector<pugi::xml_node>>> groups;
    std::unordered_map<std::string, std::size_t> groupIndex;
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            continue;
        std::string key = localNameOf(c.name());
        // Inserts only on the first sight of a key; later siblings reuse the stored index.
        // Example: children A, B, A give A:[1st, 3rd] before B:[2nd].
        auto [it, inserted] = groupIndex.emplace(key, groups.size());
        if (inserted)
            groups.emplace_back(std::move(key), std::vector<pugi::xml_node>{});
        groups[it->second].second.push_back(c);
    }
    // Without child elements the element is a leaf: its text becomes a scalar, and its attributes
    // are dropped.
    if (groups.empty())
        return xmlScalar(innerText(element));

    json map = json::object();
    // Attributes go in before children, so the "@" keys come first in the ordered object.
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute())
        map[std::string("@") + localNameOf(a.name())] = a.value();
    for (const auto &[key, nodes] : groups) {
        // One child gives a value and repeated children give an array. A list-set name always
        // takes only the first of its repeated elements.
        if (nodes.size() == 1 || isListElement(QString::fromStdString(key))) {
            map[key] = toJson(nodes.front(), depth + 1);
        } else {
            json list = json::array();
            for (const pugi::xml_node &n : nodes)
                list.push_back(toJson(n, depth + 1));
            map[key] = std::move(list);
        }
    }
    return map;
}

} // namespace

int updateTypOf(const pugi::xml_node &element)
{
    bool ok = false;
    // A missing child becomes empty text, which toInt rejects, so the result is 0.
    const int v = xml_fields::childText(element, "UpdateTyp").value_or(QString()).toInt(&ok);
    return ok ? v : 0;
}

// --- requests ------------------------------------------------------------------------

QString envelope(const QString &operationXml)
{
    // The operation XML is inserted as it is, so it must already be well formed.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                          "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                          "<soap:Body>")
        + operationXml + QStringLiteral("</soap:Body></soap:Envelope>");
}

QString playerStartBody(const QString &serviceNamespace, const QString &kennung,
                        const QString &forceKennung, const QString &name)
{
    // All four inputs are escaped; the namespace becomes an attribute value.
    return QStringLiteral("<PlayerStart xmlns=\"%1\">").arg(xml_text::escape(serviceNamespace))
        + element("kennung", xml_text::escape(kennung)) + element("forcekennung", xml_text::escape(forceKennung))
        + element("name", xml_text::escape(name)) + QStringLiteral("</PlayerStart>");
}

QString bildschirmStatusXml(const StatusInputs &in)
{
    // Computed once: a fixed text in URL-safe Base64 without padding.
    static const QString osVersion =
        QString::fromLatin1(QByteArray("Model:  - Serial: ")
                                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    const QString kennung = xml_text::escape(in.effectiveKennung);
    // Whole seconds, truncated: a start 90.7 s before `now` gives 90. Without startedAt, both this
    // and StartupTime take fixed zero values.
    const qint64 runSeconds = in.startedAt ? in.startedAt->msecsTo(in.now) / 1000 : 0;
    const QString startupTime =
        in.startedAt ? isoUtc(*in.startedAt) : QStringLiteral("0001-01-01T00:00:00.0000000");

    QString s = QStringLiteral("<Status>");
    s += element("BildschirmStatusID", kennung);
    s += element("LizenzID", kennung);
    // Fields without data are still written, empty or fixed, so every element of the record is
    // present.
    s += element("IPAdresse", {});
    s += element("MacAdresse", {});
    s += element("AppVersion", build_settings::playerVersion());
    s += element("AppCPUUsage", QStringLiteral("0"));
    s += element("AppMemory", QStringLiteral("0"));
    s += element("ComLocalHostname", xml_text::escape(in.deviceName));
    s += element("ComLocalIPAddress", {});
    s += element("OSFullName", QStringLiteral("Windows"));
    s += element("OSPlatform", QStringLiteral("Windows"));
    s += element("OSVersion", osVersion);
    // llround rounds halves away from zero: 1279.5 becomes 1280.
    s += element("AufloesungBreite", QString::number(std::llround(in.windowWidth)));
    s += element("AufloesungHoehe", QString::number(std::llround(in.windowHeight)));
    s += element("Date", isoUtc(in.now));
    s += element("LaufzeitInSekunden", QString::number(runSeconds));
    s += element("StartupTime", startupTime);
    s += element("AppName", QStringLiteral("Legacyapp"));
    s += element("BilschirmVersionsnummer", QString::number(in.version));
    s += element("AverageDownloadspeed", QStringLiteral("0"));
    s += QStringLiteral("</Status>");
    return s;
}

QString updateRequestXml(const QString &statusXml, bool forceUpdate)
{
    // statusXml is inserted unescaped as a child element, followed by the four fixed flags in this
    // order.
    return QLatin1String(kUtf16Decl) + QStringLiteral("<UpdateRequest") + QLatin1String(kSchemaNamespaces)
        + u'>' + statusXml + element("ForceUpdate", forceUpdate ? QStringLiteral("true") : QStringLiteral("false"))
        + element("MediumNr", QStringLiteral("9")) + element("StartUpTimer", QStringLiteral("false"))
        + element("StartDownTimer", QStringLiteral("true")) + QStringLiteral("</UpdateRequest>");
}

QString serialisedUpdateRequest(const QString &innerRequestXml)
{
    // The inner document, its declaration included, becomes escaped text of SerContent and not
    // child elements. decodeUpdateAnswer reads it back as that text.
    return QLatin1String(kUtf16Decl) + QStringLiteral("<SerialisationObject") + QLatin1String(kSchemaNamespaces)
        + u'>' + element("SerType", QLatin1String(kSerType)) + element("SerContent", xml_text::escape(innerRequestXml))
        + QStringLiteral("</SerialisationObject>");
}

QString updateBody(const QString &serviceNamespace, const QString &statusXml, bool forceUpdate)
{
    // The outer document becomes Windows-1252 bytes, and their Base64 text needs no escaping
    // inside <req>.
    const QByteArray bytes = windows1252::encode(serialisedUpdateRequest(updateRequestXml(statusXml, forceUpdate)));
    return QStringLiteral("<Update xmlns=\"%1\"><req>").arg(xml_text::escape(serviceNamespace))
        + QString::fromLatin1(bytes.toBase64()) + QStringLiteral("</req></Update>");
}

QString sendEventsBody(const QString &serviceNamespace, const QStringList &eventXml)
{
    // The event elements are concatenated unescaped and without separators.
    return QStringLiteral("<SendEvents xmlns=\"%1\"><req>").arg(xml_text::escape(serviceNamespace))
        + eventXml.join(QString()) + QStringLiteral("</req></SendEvents>");
}

// --- answers -------------------------------------------------------------------------

struct UpdateResponse::Storage
{
    QByteArray bytes;         // the document; the DOM's strings point into it
    // Declared after `bytes`, so it is destroyed first, before the buffer its strings point into.
    pugi::xml_document doc;
};

UpdateResponse UpdateResponse::_parseBytes(QByteArray bytes, qsizetype begin)
{
    auto storage = std::make_shared<Storage>();
    storage->bytes = std::move(bytes);
    // Parsing runs after the bytes are moved into Storage, so the DOM points into the buffer that
    // lives as long as the shared Storage.
    parseInPlace(storage->doc, storage->bytes.data() + begin, storage->bytes.size() - begin,
                 QStringLiteral("Update-Antwort (Inhalt)"));
    UpdateResponse r;
    r._root = storage->doc.document_element();
    r._storage = std::move(storage);
    return r;
}

UpdateResponse UpdateResponse::parse(const QString &innerDocument)
{
    // toUtf8 makes a fresh buffer; begin is 0 because the header requires the declaration to be
    // stripped already.
    return _parseBytes(innerDocument.toUtf8(), 0);
}

UpdateResponse UpdateResponse::parseUtf8(QByteArray innerDocument)
{
    // `begin` skips whitespace and any declaration; a U+FEFF is removed from the buffer itself.
    const qsizetype begin = stripDeclInPlace(innerDocument);
    return _parseBytes(std::move(innerDocument), begin);
}

pugi::xml_node UpdateResponse::find(const QString &name) const
{
    // The temporary UTF-8 array lives until the end of the full expression, which covers the call.
    return xml_fields::directChild(_root, name.toUtf8().constData());
}

std::optional<QString> UpdateResponse::valueOf(const QString &name) const
{
    const pugi::xml_node e = find(name);
    if (!e)
        return std::nullopt;
    // A present but empty element gives an empty string, not nullopt; getters that use nonEmpty
    // treat both cases alike.
    return innerText(e).trimmed();
}

bool UpdateResponse::update() const { return isTrue(valueOf(QStringLiteral("Update"))); }

qint64 UpdateResponse::version(qint64 current) const
{
    const auto v = valueOf(QStringLiteral("BildschirmVersionsnummer"));
    if (!v)
        return current;
    bool ok = false;
    // Example: " 42 " is trimmed to "42" and gives 42; "4.2" fails toLongLong and returns
    // `current`.
    const qint64 n = v->toLongLong(&ok);
    return ok ? n : current;
}

std::optional<QString> UpdateResponse::mandantId() const
{
    const auto v = nonEmpty(valueOf(QStringLiteral("MandantId")));
    // The all-zero GUID is treated as absent, just like empty text.
    if (v && *v == QLatin1String(zeroGuid))
        return std::nullopt;
    return v;
}

std::optional<QString> UpdateResponse::bildschirmName() const
{
    return nonEmpty(valueOf(QStringLiteral("BildschirmName")));
}

std::optional<QString> UpdateResponse::mandantName() const
{
    return nonEmpty(valueOf(QStringLiteral("MandantName")));
}

// Missing or non-integer text gives 60 here; the screenshot interval and lifetime below default to
// 10 and 60.
int UpdateResponse::updateIntervalSeconds() const { return intOr(valueOf(QStringLiteral("UpdateIntervall")), 60); }
bool UpdateResponse::lock() const { return isTrue(valueOf(QStringLiteral("Lock"))); }
bool UpdateResponse::sendScreenshot() const { return isTrue(valueOf(QStringLiteral("SendScreenshot"))); }
QString UpdateResponse::screenshotUrl() const { return valueOf(QStringLiteral("ScreenshotUrl")).value_or(QString()); }

QString UpdateResponse::screenshotSessionId() const
{
    return valueOf(QStringLiteral("ScreenshotSessionId")).value_or(QString());
}

int UpdateResponse::screenshotIntervalSeconds() const
{
    return intOr(valueOf(QStringLiteral("ScreenshotIntervalInSeconds")), 10);
}

int UpdateResponse::screenshotLifetimeSeconds() const
{
    return intOr(valueOf(QStringLiteral("ScreenshotSessionLifetimeInSeconds")), 60);
}

bool UpdateResponse::sendLogFiles() const { return isTrue(valueOf(QStringLiteral("SendLogFiles"))); }
QString UpdateResponse::sendLogUrl() const { return valueOf(QStringLiteral("SendLogUrl")).value_or(QString()); }

std::optional<QDateTime> UpdateResponse::serverTimeUtc() const
{
    const auto v = valueOf(QStringLiteral("ServerTimeUTC"));
    // Empty text counts as missing.
    if (!v || v->isEmpty())
        return std::nullopt;
    // Without a zone designator Qt reads the text as local time, which is what is wanted.
    const QDateTime t = QDateTime::fromString(*v, Qt::ISODateWithMs);
    if (!t.isValid())
        return std::nullopt;
    // A text with "Z" or an offset is converted from that zone instead of local time.
    return t.toUTC();
}

pugi::xml_node UpdateResponse::startupTimes() const
{
    const pugi::xml_node e = find(QStringLiteral("StartupTimes"));
    // The English name wins when both elements are present.
    return e ? e : find(QStringLiteral("Startzeiten"));
}

pugi::xml_node UpdateResponse::shutDownTimes() const
{
    const pugi::xml_node e = find(QStringLiteral("ShutDownTimes"));
    return e ? e : find(QStringLiteral("Endzeiten"));
}

pugi::xml_node UpdateResponse::signageOsTimes() const { return find(QStringLiteral("SignageOsTimes")); }

QList<ManifestEntry> UpdateResponse::manifest() const
{
    static const char *const name = "DataServiceGetUpdateFile";
    QList<ManifestEntry> out;
    forEachElement(_root, [&](const pugi::xml_node &e) {
        if (hasLocalName(e, name)) {
            // A missing field becomes an empty string; the order follows ManifestEntry's members.
            const auto text = [&e](const char *field) { return xml_fields::childText(e, field).value_or(QString()); };
            out.append(ManifestEntry{updateTypOf(e), text("FilePath"), text("FileName"), text("FileExtension"),
                                     text("FileUrl"), text("FileHashKey")});
        }
        return true;
    });
    return out;
}

std::vector<pugi::xml_node> UpdateResponse::playlistNodes() const
{
    static const char *const playlists = "Playlists";
    static const char *const playlist = "Playlist";
    std::vector<pugi::xml_node> out;
    forEachElement(_root, [&](const pugi::xml_node &e) {
        if (hasLocalName(e, playlists)) {
            // Only direct children named Playlist are taken; other children of Playlists are
            // skipped.
            for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) {
                if (hasLocalName(c, playlist))
                    out.push_back(c);
            }
        }
        return true;
    });
    return out;
}

std::vector<nlohmann::ordered_json> UpdateResponse::playlists() const
{
    std::vector<nlohmann::ordered_json> out;
    for (const pugi::xml_node &node : playlistNodes())
        out.push_back(xmlToJson(node));
    return out;
}

UpdateResponse decodeUpdateAnswer(const QString &soapAnswer)
{
    // Copies into a fresh UTF-8 buffer, which the rvalue overload then consumes in place.
    QByteArray bytes = soapAnswer.toUtf8();
    return decodeUpdateAnswer(std::move(bytes));
}

UpdateResponse decodeUpdateAnswer(QByteArray &&soapAnswer)
{
    QByteArray buffer = std::move(soapAnswer);
    qsizetype length = 0;

    // The envelope: the Base64 text of UpdateResult is moved to the front of the buffer.
    {
        // A U+FEFF is skipped only at byte 0 here.
        const qsizetype begin = buffer.startsWith("\xEF\xBB\xBF") ? 3 : 0;
        pugi::xml_document soapDoc;
        parseInPlace(soapDoc, buffer.data() + begin, buffer.size() - begin, QStringLiteral("Update-Antwort (SOAP)"));
        const pugi::xml_node result = firstElementNamed(soapDoc, "UpdateResult");
        std::string joined;
        // Surrounding whitespace is trimmed; a missing UpdateResult and empty text lead to the
        // same error.
        const std::string_view base64 = result ? trimmedAscii(textView(result, joined)) : std::string_view();
        if (base64.empty())
            throw SyncError(QStringLiteral("Update: kein UpdateResult in der Antwort"));
        // memmove, because source and destination lie in the same buffer and may overlap. It runs
        // while soapDoc and `joined`, which the view may point into, still exist.
        std::memmove(buffer.data(), base64.data(), base64.size());
        length = qsizetype(base64.size());
    }
    // Done after the block, so soapDoc, whose strings point into the buffer, is gone before the
    // buffer shrinks.
    buffer.truncate(length);

    // Base64 decoded where it stands, then Windows-1252 widened to UTF-8.
    auto decoded = QByteArray::fromBase64Encoding(std::move(buffer), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw SyncError(QStringLiteral("Update: UpdateResult ist kein gültiges Base64"));
    buffer = std::move(decoded.decoded);
    // The decoded bytes are Windows-1252; the next parse reads them as UTF-8.
    windows1252ToUtf8InPlace(buffer);

    // The serialisation object: the text of SerContent is moved to the front.
    {
        // The serialisation object starts with its own declaration, which is skipped here.
        const qsizetype begin = stripDeclInPlace(buffer);
        pugi::xml_document serDoc;
        parseInPlace(serDoc, buffer.data() + begin, buffer.size() - begin,
                     QStringLiteral("Update-Antwort (SerialisationObject)"));
        const pugi::xml_node content = firstElementNamed(serDoc, "SerContent");
        std::string joined;
        const std::string_view inner = content ? textView(content, joined) : std::string_view();
        // Only the emptiness test uses trimmed text; the untrimmed text is kept because parseUtf8
        // skips leading whitespace itself.
        if (trimmedAscii(inner).empty())
            throw SyncError(QStringLiteral("SerialisationObject ohne SerContent"));
        std::memmove(buffer.data(), inner.data(), inner.size());
        length = qsizetype(inner.size());
    }
    buffer.truncate(length);
    // parseUtf8 strips the inner declaration and keeps this buffer as the DOM's storage.
    return UpdateResponse::parseUtf8(std::move(buffer));
}

QStringList sendEventsGuids(const QString &soapAnswer)
{
    pugi::xml_document doc;
    // parseInto parses a copy, so `soapAnswer` need not outlive `doc`.
    parseInto(doc, soapAnswer, QStringLiteral("SendEvents-Antwort"));
    static const char *const guid = "guid";
    QStringList out;
    forEachElement(doc, [&](const pugi::xml_node &e) {
        if (hasLocalName(e, guid))
            out.append(innerText(e).trimmed());
        return true;
    });
    return out;
}

bool isListElement(const QString &name)
{
    // Built once; contains() matches whole names, case-sensitively.
    static const QStringList listSet = {
        QStringLiteral("Layouts"),  QStringLiteral("Regionen"),  QStringLiteral("Exclusives"),
        QStringLiteral("Pars"),     QStringLiteral("Sequenzen"), QStringLiteral("Content"),
        QStringLiteral("Text"),     QStringLiteral("AdHocContent"),
    };
    return listSet.contains(name);
}

nlohmann::ordered_json xmlToJson(const pugi::xml_node &element)
{
    // The given element counts as depth 1.
    return toJson(element, 1);
}

nlohmann::ordered_json xmlScalar(const QString &text)
{
    const QString t = text.trimmed();
    // Only lower case: "True" stays text.
    if (t == QLatin1String("true"))
        return true;
    if (t == QLatin1String("false"))
        return false;
    // A leading minus is split off only for the digit checks; the parse uses the whole text.
    const QStringView body = t.startsWith(u'-') ? QStringView(t).mid(1) : QStringView(t);
    if (isAsciiDigits(body)) {
        bool ok = false;
        // Example: "-17" gives -17, while "99999999999999999999" fails toLongLong and stays text.
        const qint64 v = t.toLongLong(&ok);
        if (ok)
            return v;
        return t.toStdString(); // does not fit 64 bits: stays text
    }
    const qsizetype dot = body.indexOf(u'.');
    // Requires digits on both sides of the dot: "1.5" becomes 1.5, but ".5", "5." and "1e3" stay
    // text.
    if (dot > 0 && isAsciiDigits(body.left(dot)) && isAsciiDigits(body.mid(dot + 1))) {
        bool ok = false;
        const double v = t.toDouble(&ok);
        if (ok && std::isfinite(v))
            return v;
    }
    return t.toStdString();
}

} // namespace soap

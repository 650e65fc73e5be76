/*
 * Turns the raw bytes of a .class file into a SpotMeta. readClassBytes chains the steps:
 * readTextRobust chooses the encoding, and stripXmlDecl removes leading marks, blanks and the
 * declaration. parseSerialisationObject then parses the outer document and the inner one carried
 * as text, and the inner root's children are read into fields. Every parse problem surfaces as
 * ClassFileError, and readClassBytes turns it into an empty result, so callers see either a record
 * or none.
 */
#include "class_reader.h"

#include "storage/xml_fields.h"

#include <QStringDecoder>
#include <QtNumeric>

#include <cstring>
#include <limits>

namespace class_reader {
namespace {

// Only the four XML whitespace characters count; other Unicode spaces such as U+00A0 are left in
// place.
bool isBlankChar(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

using xml_fields::childIsTrue;
using xml_fields::directChild;
using xml_fields::innerText;
// The trimmed text of that child; none when the child is missing or blank.
constexpr auto childText = xml_fields::nonEmptyChildText;

// One well-formed document with exactly one root element. The parser accepts a few things
// that are not XML (several top-level elements, text beside the root); those are refused here.
std::shared_ptr<pugi::xml_document> parseDocument(const QString &text, const char *what)
{
    // The document is held by shared_ptr because SerialisationObject keeps a node pointing into
    // it; every copy of that object keeps the document alive.
    auto doc = std::make_shared<pugi::xml_document>();
    const QByteArray utf8 = text.toUtf8();
    // parse_ws_pcdata keeps text nodes that are only whitespace instead of dropping them; the loop
    // below tolerates such nodes at top level as long as they are blank.
    const pugi::xml_parse_result result =
        doc->load_buffer(utf8.constData(), size_t(utf8.size()),
                         pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
    if (!result)
        throw ClassFileError(std::string(what) + ": " + result.description() + " at offset "
                             + std::to_string(result.offset));
    // Comments, processing instructions and a doctype at top level fall to the default case and
    // are allowed; only the element count and non-blank text decide.
    int elements = 0;
    for (const pugi::xml_node &child : doc->children()) {
        switch (child.type()) {
        case pugi::node_element:
            ++elements;
            break;
        case pugi::node_pcdata:
            if (!QString::fromUtf8(child.value()).trimmed().isEmpty())
                throw ClassFileError(std::string(what) + ": text outside the root element");
            break;
        case pugi::node_cdata:
            throw ClassFileError(std::string(what) + ": CDATA outside the root element");
        default:
            break;
        }
    }
    // Zero elements, for example a text holding only a comment, is refused just like two or more.
    if (elements != 1)
        throw ClassFileError(std::string(what) + ": expected one root element, found "
                             + std::to_string(elements));
    return doc;
}

// Byte pairs from the start as UTF-16 code units (a trailing odd byte is dropped); surrogate
// pairs combine, a lone surrogate is kept as it is.
QString utf16(const QByteArray &bytes, bool littleEndian)
{
    // Example: 5 bytes give 2 code units and the fifth byte is ignored.
    const qsizetype units = bytes.size() / 2;
    QString out(units, Qt::Uninitialized);
    QChar *dst = out.data();
    const auto *src = reinterpret_cast<const uchar *>(bytes.constData());
    for (qsizetype i = 0; i < units; ++i) {
        const uchar a = src[2 * i];
        const uchar b = src[2 * i + 1];
        // Each unit is copied as it is, so two surrogate units become one character in QString's
        // UTF-16, and an unpaired one simply stays in the string.
        dst[i] = littleEndian ? QChar(char16_t(a | (b << 8))) : QChar(char16_t((a << 8) | b));
    }
    return out;
}

} // namespace

QString readTextRobust(const QByteArray &bytes)
{
    const auto *b = reinterpret_cast<const uchar *>(bytes.constData());
    if (bytes.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE)
        return utf16(bytes.mid(2), true);
    if (bytes.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF)
        return utf16(bytes.mid(2), false);
    // The view starts out covering all bytes and skips three after a UTF-8 mark; the size
    // comparison below tells the two cases apart.
    QByteArrayView utf8(bytes);
    if (bytes.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
        utf8 = utf8.sliced(3);
    // Strict: a malformed or truncated sequence is an error, and a mark is kept as a character.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // Stateless decoding reports a cut-off sequence through hasError instead of holding it for
    // more input; a second U+FEFF kept as a character is later dropped by stripXmlDecl's
    // leading-mark loop.
    QString text = decoder.decode(utf8);
    if (utf8.size() != bytes.size()) { // after an explicit UTF-8 mark there is no second guess
        if (decoder.hasError())
            throw ClassFileError("malformed UTF-8 after a byte-order mark");
        return text;
    }
    // UTF-16LE text without a mark is often valid UTF-8 as well (ASCII with a NUL after every
    // character). XML never contains U+0000, so a NUL marks it as UTF-16 just like a
    // malformed sequence does.
    if (!decoder.hasError() && !text.contains(QChar(0)))
        return text;
    // Example: the bytes 3C 00 61 00 are valid UTF-8 for "<", NUL, "a", NUL; the NUL sends them
    // here, where they read as "<a".
    return utf16(bytes, true);
}

QString stripXmlDecl(const QString &text)
{
    qsizetype i = 0;
    // Skips any mix of U+FEFF and blanks, so a doubled mark that readTextRobust kept is removed as
    // well.
    while (i < text.size() && (text.at(i) == QChar(0xFEFF) || isBlankChar(text.at(i))))
        ++i;
    QString rest = text.mid(i);
    // Case-insensitive, so "<?XML" also counts; text without a declaration comes back with its
    // leading blanks and marks removed.
    if (!rest.startsWith(QLatin1String("<?xml"), Qt::CaseInsensitive))
        return rest;
    // The first "?>" anywhere ends the declaration.
    const qsizetype end = rest.indexOf(QLatin1String("?>"));
    if (end < 0)
        return rest;
    qsizetype j = end + 2;
    while (j < rest.size() && isBlankChar(rest.at(j)))
        ++j;
    return rest.mid(j);
}

SerialisationObject parseSerialisationObject(const QString &text)
{
    const auto outer = parseDocument(stripXmlDecl(text), "outer document");
    const pugi::xml_node root = outer->document_element();

    SerialisationObject result;
    // A missing or blank SerType gives an empty name, which mapSpotType turns into unknown.
    result.typeName = childText(root, "SerType").value_or(QString());
    const pugi::xml_node content = directChild(root, "SerContent");
    // The inner document is the text content of SerContent, parsed below as a second, separate
    // document.
    const QString innerXml = content ? innerText(content) : QString();
    // Blank content leaves `inner` null and `innerRoot` a null node, which readClassBytes answers
    // with a type-only record.
    if (!innerXml.trimmed().isEmpty()) {
        result.inner = parseDocument(stripXmlDecl(innerXml), "inner document");
        result.innerRoot = result.inner->document_element();
    }
    return result;
}

qint64 hmsSeconds(const pugi::xml_node &node, const char *name)
{
    const pugi::xml_node el = directChild(node, name);
    if (!el)
        return 0;
    // Base 10 is given explicitly, so "08" counts as 8 instead of failing as an octal number.
    auto part = [&el](const char *unit) -> qint64 {
        const auto text = childText(el, unit);
        if (!text)
            return 0;
        bool ok = false;
        const qint64 v = text->toLongLong(&ok, 10);
        return ok ? v : 0;
    };
    qint64 h = 0, m = 0, total = 0;
    // Any overflow in the products or sums returns the qint64 maximum instead of a wrapped value;
    // for example, Hours 3000000000000000 times 3600 exceeds 9.2e18.
    if (qMulOverflow(part("Hours"), qint64(3600), &h) || qMulOverflow(part("Minutes"), qint64(60), &m)
        || qAddOverflow(h, m, &total) || qAddOverflow(total, part("Seconds"), &total))
        return std::numeric_limits<qint64>::max();
    return total;
}

SpotType mapSpotType(const QString &typeName)
{
    if (typeName.trimmed().isEmpty())
        return SpotType::unknown;
    QString name = typeName;
    // Example: "Spots.ImageSlideshow, Spots" is cut at the comma to "Spots.ImageSlideshow", keeps
    // only what follows the last dot, "ImageSlideshow", and lowercased it maps to slideshow.
    const qsizetype comma = name.indexOf(u',');
    if (comma >= 0)
        name.truncate(comma);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0)
        name = name.mid(dot + 1);
    name = name.trimmed().toLower();
    if (name == QLatin1String("xps"))
        return SpotType::xps;
    if (name == QLatin1String("image"))
        return SpotType::image;
    if (name == QLatin1String("imageslideshow"))
        return SpotType::slideshow;
    // Both "html" and "url" map to the html type.
    if (name == QLatin1String("html") || name == QLatin1String("url"))
        return SpotType::html;
    if (name == QLatin1String("news"))
        return SpotType::news;
    if (name == QLatin1String("video"))
        return SpotType::video;
    return SpotType::unknown;
}

std::optional<QString> normalizeDate(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QString t = text->trimmed();
    // A prefix match, so "0001-01-01T00:00:00" and any other time on that day give none.
    if (t.isEmpty() || t.startsWith(QLatin1String("0001-01-01")))
        return std::nullopt;
    return t;
}

// catch(...) turns ClassFileError and any other exception into none, which is what keeps the
// noexcept promise.
std::optional<SpotMeta> readClassBytes(const QByteArray &bytes) noexcept
{
    try {
        const SerialisationObject obj = parseSerialisationObject(readTextRobust(bytes));
        SpotMeta meta;
        meta.type = mapSpotType(obj.typeName);
        const pugi::xml_node p = obj.innerRoot;
        // No inner document: the record carries only the type from SerType.
        if (!p)
            return meta;
        meta.startFileName = childText(p, "StartFileName");
        if (const pugi::xml_node list = directChild(p, "FileNameList")) {
            // Children other than "string" items are skipped, blank entries are dropped, and the
            // order of the rest is kept.
            for (pugi::xml_node item = list.first_child(); item; item = item.next_sibling()) {
                if (!xml_fields::hasLocalName(item, "string"))
                    continue;
                const QString name = innerText(item).trimmed();
                if (!name.isEmpty())
                    meta.fileNameList.append(name);
            }
        }
        // Both durations are 0 when absent; scanBundle later replaces any value below 1 with its
        // defaults.
        meta.durationSec = hmsSeconds(p, "Duration");
        meta.durationPerPageSec = hmsSeconds(p, "DurationPerPage");
        meta.autoLoop = childIsTrue(p, "AutoLoop");
        meta.resizeAfterTouch = childIsTrue(p, "ResizeAfterTouch");
        // Dates are stored as written; normalizeDate removes the no-date value only when the
        // manifest is built.
        meta.startDate = childText(p, "StartDate");
        meta.endDate = childText(p, "EndDate");
        meta.pageUrl = childText(p, "PageUrl");
        meta.fill = childText(p, "Fill");
        meta.fullScreenFill = childText(p, "FullScreenFill");
        meta.alignH = childText(p, "SpotHorizontalAlignment");
        meta.alignV = childText(p, "SpotVerticalAlignment");
        meta.alignHFullScreen = childText(p, "SpotHorizontalAlignmentFullScreen");
        meta.alignVFullScreen = childText(p, "SpotVerticalAlignmentFullScreen");
        meta.playFullContent = childIsTrue(p, "PlayFullContent");
        meta.startFrameImageFileName = childText(p, "StartFrameImageFileName");
        return meta;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace class_reader

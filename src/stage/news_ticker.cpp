/*
 * Turns a news spot's serialised class file into a TickerSpec and exposes it to QML.
 * parseTickerClass wraps parseTicker, which reads the scroll settings. It then keeps each
 * SingleNews item that has text, is valid at the given moment and yields a piece through
 * fragmentToPiece, whose colours come from cssColor and colorValue. TickerFile reads the file on
 * the worker pool, or synchronously once the pool is shut down, whenever its source changes. A
 * ticket counter makes it accept only its latest read, and its properties turn the held spec into
 * QVariant values with fixed defaults while no spec is held.
 */
#include "news_ticker.h"

#include "library/class_reader.h"
#include "stage/nav_html.h"
#include "storage/worker_pool.h"
#include "storage/xml_fields.h"

#include <algorithm>
#include <QFile>
#include <QFutureWatcher>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace stage {

namespace {

using RE = QRegularExpression;

// Each pattern is a function-local static, so it is compiled once on first use; C++ makes that
// first initialisation thread-safe, which matters because readSpec runs on worker threads.
const RE &paragraphRe()
{
    static const RE re(QStringLiteral("</?p\\b[^>]*>"), RE::CaseInsensitiveOption);
    return re;
}
const RE &tagRe()
{
    static const RE re(QStringLiteral("<[^>]+>"));
    return re;
}
const RE &styledTagRe()
{
    // Capture 2 is the style attribute's value up to its first double quote, so quotes inside it
    // arrive as &quot; entities and are undone before the family is read.
    static const RE re(QStringLiteral("<(span|strong|b)\\b[^>]*style=\"([^\"]*)\""), RE::CaseInsensitiveOption);
    return re;
}
const RE &sizeRe()
{
    static const RE re(QStringLiteral("font-size:\\s*([\\d.]+)px"));
    return re;
}
const RE &familyRe()
{
    static const RE re(QStringLiteral("font-family:\\s*\"?([^;\"]+)\"?"), RE::CaseInsensitiveOption);
    return re;
}
const RE &rgbFnRe()
{
    static const RE re(QStringLiteral("rgb\\((\\d+),\\s*(\\d+),\\s*(\\d+)\\)"));
    return re;
}
const RE &hexColorRe()
{
    static const RE re(QStringLiteral("#([0-9a-fA-F]{6})([0-9a-fA-F]{2})?"));
    return re;
}
const RE &boldTagRe()
{
    static const RE re(QStringLiteral("<(strong|b)\\b"), RE::CaseInsensitiveOption);
    return re;
}
const RE &whitespaceRe()
{
    static const RE re(QStringLiteral("\\s+"));
    return re;
}

// A run of decimal digits modulo 256, however long it is.
int byteOf(QStringView digits)
{
    // Reducing after each digit keeps the value below 256, so no run can overflow; "300" goes 3,
    // 30, then 300 % 256 = 44.
    int value = 0;
    for (QChar c : digits)
        value = (value * 10 + c.digitValue()) % 256;
    return value;
}

QString stripLeadingWhitespace(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return text.mid(i);
}

// An ISO 8601 date-time; local time without a zone. Fractions longer than milliseconds (as
// the server's platform writes them) are cut to milliseconds.
std::optional<QDateTime> isoDateTime(const QString &text)
{
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    // Only when the strict parse fails are fractional digits past the third dropped, e.g.
    // "12:00:00.1234567" becomes "12:00:00.123", and the parse is retried.
    if (!parsed.isValid()) {
        static const RE longFraction(QStringLiteral("(\\.\\d{3})\\d+"));
        QString cut = text;
        cut.replace(longFraction, QStringLiteral("\\1"));
        parsed = QDateTime::fromString(cut, Qt::ISODateWithMs);
    }
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

std::optional<QDateTime> boundOf(const QString &text)
{
    // These prefixes mark an unset bound, so that side has no limit; a bound isoDateTime cannot
    // parse is open as well.
    if (text.isEmpty() || text.startsWith(QLatin1String("1900")) || text.startsWith(QLatin1String("0001")))
        return std::nullopt;
    return isoDateTime(text);
}

qint64 integerOr(const pugi::xml_node &node, const char *name, qint64 fallback)
{
    // A missing element and text that is not a whole number, such as "2.5" or "", both give the
    // fallback.
    const std::optional<QString> text = xml_fields::childText(node, name);
    if (!text)
        return fallback;
    bool ok = false;
    const qint64 value = text->toLongLong(&ok);
    return ok ? value : fallback;
}

TickerSpec parseScrolling(const pugi::xml_node &inner, TickerSpec spec)
{
    const pugi::xml_node scrolling = xml_fields::directChild(inner, "ScrollingSettings");
    // The defaults used without ScrollingSettings give 1 × 10 × 10 = 100 pixels per second, the
    // same as TickerSpec's default.
    qint64 amount = 1;
    qint64 tickMs = 10;
    if (scrolling) {
        const QString direction = xml_fields::childText(scrolling, "ScrollDirection").value_or(QString()).toLower();
        // Any other value, including "left" or an unknown word, keeps the default "left" of the
        // spec passed in.
        if (direction == u"right" || direction == u"up" || direction == u"down")
            spec.direction = direction;
        // A ticker never stands still or runs backwards: an amount below 1 counts as 1.
        amount = std::max<qint64>(1, integerOr(scrolling, "ScrollAmount", 1));
        const pugi::xml_node tick = xml_fields::directChild(scrolling, "TickSpeed");
        // Each part is bounded first, so that no sum or product of them can overflow.
        const auto part = [&tick](const char *name) {
            return std::clamp<qint64>(integerOr(tick, name, 0), -1'000'000, 1'000'000);
        };
        // Example: 0 h, 0 min, 1 s and 500 ms give 1500; the largest bounded sum, about 3.66e12,
        // still fits in qint64.
        tickMs = part("Hours") * 3600000 + part("Minutes") * 60000 + part("Seconds") * 1000 + part("Milliseconds");
        // A zero or negative total, as with a missing or all-zero TickSpeed, falls back to 10 ms.
        if (tickMs < 1)
            tickMs = 10;
    }
    // The product of amount and tick, as the server's editor previews it.
    spec.pixelsPerSecond = double(amount) * double(tickMs) * 10.0;
    return spec;
}

std::optional<TickerSpec> parseTicker(const QByteArray &bytes, const QDateTime &now)
{
    const SerialisationObject object = class_reader::parseSerialisationObject(class_reader::readTextRobust(bytes));
    // A type name without "news" in any case, or no inner root, means the bytes are not a news
    // spot.
    if (!object.typeName.contains(QLatin1String("news"), Qt::CaseInsensitive) || !object.innerRoot)
        return std::nullopt;
    TickerSpec spec = parseScrolling(object.innerRoot, TickerSpec{});
    const pugi::xml_node settings = xml_fields::directChild(object.innerRoot, "NSettings");
    if (!settings)
        return std::nullopt;
    const pugi::xml_node news = xml_fields::directChild(settings, "News");
    // An item is dropped when it is not a SingleNews, its NewsText is blank, it is not valid at
    // now, or fragmentToPiece leaves no text; the rest keep their order.
    for (pugi::xml_node item = news.first_child(); item; item = item.next_sibling()) {
        if (!xml_fields::hasLocalName(item, "SingleNews"))
            continue;
        const QString raw = xml_fields::innerText(xml_fields::directChild(item, "NewsText"));
        if (raw.trimmed().isEmpty())
            continue;
        if (!validNow(xml_fields::childText(item, "GueltigVon").value_or(QString()),
                      xml_fields::childText(item, "GueltigBis").value_or(QString()), now))
            continue;
        if (std::optional<TickerPiece> piece = fragmentToPiece(raw))
            spec.pieces.append(std::move(*piece));
    }
    // No piece left makes the whole ticker none, which keeps TickerSpec's at-least-one-piece rule.
    if (spec.pieces.isEmpty())
        return std::nullopt;
    // The element names are spelt so by the server.
    if (xml_fields::childIsTrue(settings, "ShowScrollSeperator")) {
        const QString separator =
            xml_fields::innerText(xml_fields::directChild(xml_fields::directChild(settings, "Settings"), "Seperator"));
        // A separator whose fragment leaves no text sets separator to none.
        if (!separator.trimmed().isEmpty())
            spec.separator = fragmentToPiece(separator);
    }
    return spec;
}

} // namespace

std::optional<TickerSpec> parseTickerClass(const QByteArray &bytes, const QDateTime &now) noexcept
{
    // Any exception from the reader or the XML helpers becomes none, which lets this function be
    // noexcept.
    try {
        return parseTicker(bytes, now);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<TickerPiece> fragmentToPiece(const QString &fragment)
{
    QString cleaned = fragment;
    // Paragraph tags are removed outright, while every other tag becomes a blank in the text; the
    // style scan below still reads the tagged string.
    cleaned.remove(paragraphRe());

    QString text = cleaned;
    text.replace(tagRe(), QStringLiteral(" "));
    text = decodeHtmlEntities(text);
    // Example: "<b>Hello</b>  <i>world</i>" becomes " Hello    world ", then " Hello world " and,
    // trimmed, "Hello world".
    text.replace(whitespaceRe(), QStringLiteral(" "));
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;

    TickerPiece piece;
    piece.text = text;
    // Tags are visited in order and each sets only the fields its style names, so a later tag
    // overrides an earlier one and unset fields keep TickerPiece's defaults.
    QRegularExpressionMatchIterator tags = styledTagRe().globalMatch(cleaned);
    while (tags.hasNext()) {
        QString style = tags.next().captured(2);
        const QRegularExpressionMatch size = sizeRe().match(style);
        if (size.hasMatch()) {
            bool ok = false;
            const double value = size.captured(1).toDouble(&ok);
            if (ok)
                piece.fontSize = value;
        }
        if (std::optional<QColor> color = cssColor(style, QStringLiteral("color:")))
            piece.color = *color;
        if (std::optional<QColor> background = cssColor(style, QStringLiteral("background-color:")))
            piece.background = *background;
        style.replace(QLatin1String("&quot;"), QLatin1String("\""));
        const QRegularExpressionMatch family = familyRe().match(style);
        if (family.hasMatch() && !family.captured(1).trimmed().isEmpty())
            piece.fontFamily = family.captured(1).trimmed();
    }
    // Bold holds for the whole fragment: any strong or b tag, or either spelling of a bold
    // font-weight anywhere in it.
    piece.bold = boldTagRe().match(cleaned).hasMatch() || cleaned.contains(QLatin1String("font-weight: bold"))
                 || cleaned.contains(QLatin1String("font-weight:bold"));
    return piece;
}

std::optional<QColor> cssColor(const QString &style, const QString &property)
{
    qsizetype at = style.indexOf(property);
    if (at < 0)
        return std::nullopt;
    // Example: in "background-color: #000000; color: #ffffff" the first "color:" follows '-', so
    // the search restarts one past it and finds the second; only one such skip is made.
    if (at > 0 && style.at(at - 1) == u'-') {
        at = style.indexOf(property, at + 1);
        if (at < 0)
            return std::nullopt;
    }
    return colorValue(style.mid(at + property.size()));
}

std::optional<QColor> colorValue(const QString &text)
{
    const QString rest = stripLeadingWhitespace(text);
    const QRegularExpressionMatch rgb = rgbFnRe().match(text);
    // The rgb form is taken when the text after blanks starts with "rgb" and an rgb(r, g, b) match
    // exists; each channel goes through byteOf.
    if (rgb.hasMatch() && rest.startsWith(QLatin1String("rgb")))
        return QColor(byteOf(rgb.capturedView(1)), byteOf(rgb.capturedView(2)), byteOf(rgb.capturedView(3)));
    const QRegularExpressionMatch hex = hexColorRe().match(rest);
    if (hex.hasMatch() && rest.startsWith(u'#')) {
        // Example: "#FF8000" gives 0xFF8000, split by shifts into 255, 128, 0 with alpha 255;
        // "#FF800080" adds alpha 0x80 = 128.
        const uint rgbValue = hex.captured(1).toUInt(nullptr, 16);
        const int alpha = hex.capturedLength(2) > 0 ? hex.captured(2).toInt(nullptr, 16) : 255;
        return QColor(int((rgbValue >> 16) & 0xFF), int((rgbValue >> 8) & 0xFF), int(rgbValue & 0xFF), alpha);
    }
    return std::nullopt;
}

bool validNow(const QString &from, const QString &to, const QDateTime &now)
{
    const std::optional<QDateTime> start = boundOf(from);
    const std::optional<QDateTime> end = boundOf(to);
    // A present bound only excludes moments strictly before the start or strictly after the end,
    // so now equal to a bound still shows the item.
    return !(start && now < *start) && !(end && now > *end);
}

bool tickerIsVertical(const QString &direction)
{
    return direction == u"up" || direction == u"down";
}

QVariantMap tickerPieceMap(const TickerPiece &piece)
{
    return {
        {QStringLiteral("text"), piece.text},
        {QStringLiteral("fontSize"), piece.fontSize},
        {QStringLiteral("color"), piece.color},
        {QStringLiteral("background"), piece.background.value_or(QColor(Qt::transparent))},
        {QStringLiteral("bold"), piece.bold},
        {QStringLiteral("fontFamily"), contentFontFamily(piece.fontFamily.value_or(QString()))},
    };
}

TickerFile::TickerFile(QObject *parent) : QObject(parent) {}

void TickerFile::setSource(const QUrl &source)
{
    // Setting the same URL again neither signals nor re-reads.
    if (source == _source)
        return;
    _source = source;
    emit sourceChanged();
    _read();
}

std::optional<TickerSpec> TickerFile::readSpec(const QString &path, const QDateTime &now)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parseTickerClass(file.readAll(), now);
}

void TickerFile::_read()
{
    // Each read takes a new ticket, and _take drops any result whose ticket is no longer the
    // latest, so a slow earlier read cannot overwrite a newer one.
    const int ticket = ++_ticket;
    // The query only marks a replaced file; the path is what is read.
    const QString path = _source.isLocalFile() ? _source.toLocalFile() : QString();
    // The moment is taken here, on the calling thread; a URL that is not a local file gives an
    // empty path, which readSpec turns into none.
    const QDateTime now = QDateTime::currentDateTime();
    if (worker_pool::isShutDown()) {
        _take(ticket, readSpec(path, now));
        return;
    }
    auto *watcher = new QFutureWatcher<std::optional<TickerSpec>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, ticket] {
        watcher->deleteLater();
        const QFuture<std::optional<TickerSpec>> future = watcher->future();
        // A future that produced no result is taken as none.
        _take(ticket, future.resultCount() > 0 ? future.result() : std::nullopt);
    });
    watcher->setFuture(QtConcurrent::run(&worker_pool::instance(), [path, now] { return readSpec(path, now); }));
}

void TickerFile::_take(int ticket, std::optional<TickerSpec> spec)
{
    if (ticket != _ticket)
        return;
    // The spec, also none on a failed read, is set and announced before loaded and reads change,
    // so a loadedChanged handler already sees it.
    _spec = std::move(spec);
    emit specChanged();
    _loaded = true;
    ++_reads;
    emit loadedChanged();
}

QVariantList TickerFile::pieces() const
{
    QVariantList list;
    if (_spec)
        for (const TickerPiece &piece : _spec->pieces)
            list.append(tickerPieceMap(piece));
    return list;
}

QVariant TickerFile::separator() const
{
    if (!_spec || !_spec->separator)
        return QVariant::fromValue(nullptr);
    return tickerPieceMap(*_spec->separator);
}

QString TickerFile::direction() const
{
    // Without a spec, direction reads "left", vertical false and pixelsPerSecond 0.
    return _spec ? _spec->direction : QStringLiteral("left");
}

bool TickerFile::vertical() const
{
    return _spec && tickerIsVertical(_spec->direction);
}

double TickerFile::pixelsPerSecond() const
{
    return _spec ? _spec->pixelsPerSecond : 0;
}

} // namespace stage

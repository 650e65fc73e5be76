// Fuzz target: the running text of a news spot. The bytes are read as a news ".class" file at
// two fixed instants, and as text through the pieces the file reader is made of: one news item's
// HTML, a colour, a style's colour property and a pair of validity bounds (the text before and
// after its first line feed). A crash, a hang or a broken property of the result is a finding.

#include "fuzz_support.h"

#include "stage/news_ticker.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

void checkSpec(const stage::TickerSpec &spec)
{
    fuzz::check(!spec.pieces.isEmpty(), "a ticker has at least one piece");
    for (const stage::TickerPiece &piece : spec.pieces) {
        fuzz::check(!piece.text.isEmpty(), "a ticker piece has text");
        (void)stage::tickerPieceMap(piece);
    }
    if (spec.separator)
        fuzz::check(!spec.separator->text.isEmpty(), "a separator has text");
    static const QStringList directions{QStringLiteral("left"), QStringLiteral("right"), QStringLiteral("up"),
                                        QStringLiteral("down")};
    fuzz::check(directions.contains(spec.direction), "the direction is left, right, up or down");
    (void)stage::tickerIsVertical(spec.direction);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QDateTime &now : {fuzz::ordinaryNoon(), fuzz::clockChangeNight()}) {
        if (const std::optional<stage::TickerSpec> spec = stage::parseTickerClass(bytes, now))
            checkSpec(*spec);
    }

    const QString text = QString::fromUtf8(bytes);
    if (const std::optional<stage::TickerPiece> piece = stage::fragmentToPiece(text)) {
        fuzz::check(!piece->text.isEmpty() && piece->text == piece->text.trimmed(), "a piece's text is trimmed");
        (void)stage::tickerPieceMap(*piece);
    }
    if (const std::optional<QColor> color = stage::colorValue(text))
        fuzz::check(color->isValid(), "a colour that is given is valid");
    (void)stage::cssColor(text, QStringLiteral("color:"));
    (void)stage::cssColor(text, QStringLiteral("background-color:"));
    const qsizetype lineFeed = text.indexOf(u'\n');
    (void)stage::validNow(text.left(lineFeed), lineFeed < 0 ? QString() : text.mid(lineFeed + 1), fuzz::ordinaryNoon());
    return 0;
}

#pragma once

// News spots: the running text of a news bundle's ".class" file. The file carries a list of
// news items, each an HTML fragment as the server's editor wrote it, with validity windows, an
// optional separator, a scroll direction and a speed. parseTickerClass turns the bytes into a
// TickerSpec (pure, no file access); TickerFile reads a news file on a worker and hands the
// spec to NewsTickerView.qml, which scrolls it.

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace stage {

// One styled run of text. Sizes are design pixels.
struct TickerPiece
{
    QString text; // never empty
    double fontSize = 48;
    QColor color = QColor(0, 0, 0);
    std::optional<QColor> background;
    bool bold = false;
    std::optional<QString> fontFamily;

    bool operator==(const TickerPiece &) const = default;
};

struct TickerSpec
{
    QList<TickerPiece> pieces; // at least one
    std::optional<TickerPiece> separator;
    QString direction = QStringLiteral("left"); // left, right, up or down
    double pixelsPerSecond = 100;               // design pixels per second
};

// The ticker of a news spot file, with only the items valid at `now` (local time for dates
// without a zone). None when the file is no news spot, cannot be read, has no "NSettings" or
// no item is left. Never throws.
std::optional<TickerSpec> parseTickerClass(const QByteArray &bytes, const QDateTime &now) noexcept;

// One news item's HTML fragment as a piece: the text with tags as blanks, entities decoded and
// blanks collapsed; the style from the styled span/strong/b tags in order (a later tag overrides
// what an earlier one set). None when no text is left.
std::optional<TickerPiece> fragmentToPiece(const QString &fragment);

// The colour of a CSS property (given with its colon, e.g. "color:") in a style text; a
// "color:" found inside "background-color:" is passed over once. None when absent or not a
// colour colorValue understands.
std::optional<QColor> cssColor(const QString &style, const QString &property);

// "rgb(r, g, b)" (each modulo 256) or "#RRGGBB" / "#RRGGBBAA" at the start of the text (after
// blanks). Named and three-digit colours give none.
std::optional<QColor> colorValue(const QString &text);

// Whether an item with these validity bounds shows at `now`. A bound that is empty, starts with
// "1900" or "0001" or cannot be parsed is open; both bounds are inclusive.
bool validNow(const QString &from, const QString &to, const QDateTime &now);

bool tickerIsVertical(const QString &direction);

// A piece as QML draws it: text, fontSize, color, background (transparent when none), bold and
// fontFamily (the family the player can draw, see contentFontFamily).
QVariantMap tickerPieceMap(const TickerPiece &piece);

// The news file of a ticker spot, given as a local file URL (a query such as "?v=3", which the
// stage appends when a file was replaced under its name, is ignored for reading). Read and
// parsed with the local time on a worker whenever `source` changes; the previous spec stays
// until the new one is there. `loaded` turns true once the file was read or failed to be.
class TickerFile : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(bool hasSpec READ hasSpec NOTIFY specChanged)
    Q_PROPERTY(QVariantList pieces READ pieces NOTIFY specChanged)
    Q_PROPERTY(QVariant separator READ separator NOTIFY specChanged)
    Q_PROPERTY(QString direction READ direction NOTIFY specChanged)
    Q_PROPERTY(bool vertical READ vertical NOTIFY specChanged)
    Q_PROPERTY(double pixelsPerSecond READ pixelsPerSecond NOTIFY specChanged)
    // Counts finished reads (also failed ones), so a caller can wait for a re-read.
    Q_PROPERTY(int reads READ reads NOTIFY loadedChanged)

public:
    explicit TickerFile(QObject *parent = nullptr);

    QUrl source() const { return _source; }
    void setSource(const QUrl &source);
    bool loaded() const { return _loaded; }
    bool hasSpec() const { return _spec.has_value(); }
    QVariantList pieces() const;
    QVariant separator() const;
    QString direction() const;
    bool vertical() const;
    double pixelsPerSecond() const;
    int reads() const { return _reads; }

    // Reads and parses the file at `path` (no file or no news: none). Runs on any thread.
    static std::optional<TickerSpec> readSpec(const QString &path, const QDateTime &now);

signals:
    void sourceChanged();
    void loadedChanged();
    void specChanged();

private:
    void _read();
    void _take(int ticket, std::optional<TickerSpec> spec);

    QUrl _source;
    bool _loaded = false;
    int _reads = 0;
    int _ticket = 0; // only the latest read counts
    std::optional<TickerSpec> _spec;
};

} // namespace stage

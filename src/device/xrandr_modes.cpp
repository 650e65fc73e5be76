/*
 * Parses the text listing of xrandr into the modes of one output, and builds the arguments that
 * switch it to one of them. primaryXrandrOutput walks the lines once. An unindented line starts an
 * output, and indented lines under a connected output add its modes. The output marked primary
 * wins, else the first connected one. displayModeInfoFromXrandr turns that output into the
 * contract's info, findOfferedXrandrMode picks the entry matching a request, and
 * xrandrSwitchArguments hands that entry's own name and rate text back to xrandr.
 */
#include "xrandr_modes.h"

#include <QRegularExpression>

#include <cmath>

namespace {

// "HDMI-1 connected primary 1920x1080+0+0 (normal …) 527mm x 296mm"
// "eDP-1 connected 1920x1080+0+0 …", "DP-1 disconnected (normal …)"
struct OutputLine
{
    QString name;
    bool connected = false;
    bool primary = false;
};

std::optional<OutputLine> readOutputLine(const QString &line)
{
    // Indented lines are mode lines and the "Screen " line is the summary header; neither names an
    // output.
    if (line.isEmpty() || line.front().isSpace() || line.startsWith(QLatin1String("Screen ")))
        return std::nullopt;
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 2)
        return std::nullopt;
    // Only these three states mark an output line, so other unindented text is ignored; "unknown"
    // is an output but not a connected one.
    const QString &state = words[1];
    if (state != QLatin1String("connected") && state != QLatin1String("disconnected")
        && state != QLatin1String("unknown"))
        return std::nullopt;
    return OutputLine{words[0], state == QLatin1String("connected"),
                      words.size() > 2 && words[2] == QLatin1String("primary")};
}

// "   1920x1080     60.00*+  50.00    59.94  " (a rate's marks may stand apart: "60.00 +").
// Nothing for lines that are no mode line of this form (the verbose form, garbage).
std::optional<QList<XrandrMode>> readModeLine(const QString &line)
{
    // Groups: 1 the full mode name, 2 and 3 width and height, 4 any suffix such as "i", 5 the
    // rates. An "i" line is still read in full but yields no modes.
    static const QRegularExpression pattern(QStringLiteral("^\\s+((\\d+)x(\\d+)(\\S*))\\s+(.*)$"));
    static const QRegularExpression rateWord(QStringLiteral("^(\\d+(?:\\.\\d+)?)([*+]*)$"));
    static const QRegularExpression marksWord(QStringLiteral("^[*+]+$"));
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    const QString name = match.captured(1);
    const QString suffix = match.captured(4);
    bool widthOk = false;
    bool heightOk = false;
    const int width = match.captured(2).toInt(&widthOk);
    const int height = match.captured(3).toInt(&heightOk);
    if (!widthOk || !heightOk)
        return std::nullopt;
    QList<XrandrMode> modes;
    for (const QString &word : match.captured(5).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // A word made only of marks belongs to the rate before it: in "60.00 *" the star marks 60
        // Hz current. Marks before any rate fall through to rateWord, which rejects them and drops
        // the line.
        if (marksWord.match(word).hasMatch() && !modes.isEmpty()) {
            modes.last().current = modes.last().current || word.contains(QLatin1Char('*'));
            continue;
        }
        const QRegularExpressionMatch rate = rateWord.match(word);
        // One unreadable word discards the whole line, so a half-parsed line never adds modes.
        if (!rate.hasMatch())
            return std::nullopt;
        // The rounded Hz goes into the mode, while the exact text is kept for --rate: "59.94"
        // becomes 60 Hz but is passed back as 59.94.
        const int hz = int(std::lround(rate.captured(1).toDouble()));
        modes.append(XrandrMode{name, rate.captured(1), displayModeFromDriver(width, height, 0, hz),
                                rate.captured(2).contains(QLatin1Char('*'))});
    }
    // "1920x1080i": interlaced; xrandr names no other suffix of this kind.
    if (suffix == QLatin1String("i"))
        return QList<XrandrMode>();
    return modes;
}

} // namespace

std::optional<XrandrOutput> primaryXrandrOutput(const QByteArray &listing)
{
    std::optional<XrandrOutput> firstConnected;
    std::optional<XrandrOutput> reading; // the connected output whose mode lines follow
    // Closes the output being read. It returns true and leaves `reading` set when that output is
    // primary; otherwise it keeps the output as firstConnected if none is kept yet, and clears
    // `reading`.
    auto finish = [&]() -> bool {
        if (!reading)
            return false;
        if (reading->primary)
            return true;
        if (!firstConnected)
            firstConnected = std::move(reading);
        reading.reset();
        return false;
    };
    const QStringList lines = QString::fromUtf8(listing).split(QLatin1Char('\n'));
    for (QString line : lines) {
        // Drops a trailing carriage return so CRLF listings parse like LF ones.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty())
            continue;
        // Mode lines of a disconnected or unread output are skipped, because `reading` is empty
        // then.
        if (line.front().isSpace()) {
            if (reading) {
                if (const auto modes = readModeLine(line))
                    reading->modes.append(*modes);
            }
            continue;
        }
        // Each unindented line closes the previous output first; a primary output ends the walk
        // before later outputs are read.
        if (finish())
            return reading;
        reading.reset();
        if (const auto output = readOutputLine(line); output && output->connected)
            reading = XrandrOutput{output->name, output->primary, {}};
    }
    // The last output has no following line to close it, so it is finished here.
    if (finish())
        return reading;
    // Empty when no output line says connected.
    return firstConnected;
}

DisplayModeInfo displayModeInfoFromXrandr(const QByteArray &listing)
{
    const std::optional<XrandrOutput> output = primaryXrandrOutput(listing);
    if (!output)
        return DisplayModeInfo{std::nullopt, {}, QStringLiteral("Kein angeschlossener Bildschirm von xrandr gemeldet")};
    std::optional<DisplayMode> current;
    QList<DisplayMode> modes;
    for (const XrandrMode &mode : output->modes) {
        modes.append(mode.mode);
        // The first mode marked * is current; modes keep the listing order.
        if (mode.current && !current)
            current = mode.mode;
    }
    return displayModeInfoFrom(current, modes);
}

std::optional<XrandrMode> findOfferedXrandrMode(const XrandrOutput &output, const DisplayMode &requested)
{
    for (const XrandrMode &offered : output.modes) {
        // A refresh of 0 or less accepts any rate at that size: 1920x1080 at 0 Hz takes the first
        // 1920x1080 entry.
        if (offered.mode.width == requested.width && offered.mode.height == requested.height
            && (requested.refreshHz <= 0 || offered.mode.refreshHz == requested.refreshHz))
            return offered;
    }
    return std::nullopt;
}

QStringList xrandrListArguments()
{
    return {QStringLiteral("--current")};
}

QStringList xrandrSwitchArguments(const QString &output, const XrandrMode &mode)
{
    QStringList arguments{QStringLiteral("--output"), output, QStringLiteral("--mode"), mode.name};
    // The rate goes back as xrandr's own text, and only for a refresh above 0, so 59.94 is never
    // turned into 60.
    if (mode.mode.refreshHz > 0)
        arguments << QStringLiteral("--rate") << mode.rate;
    return arguments;
}

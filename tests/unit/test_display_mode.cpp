// Display modes: labels, the normalised list and its summary, the driver's answers as German
// messages, and the xrandr listing read into modes and command lines.

#include "device/display_mode.h"
#include "device/xrandr_modes.h"

#include <QFile>
#include <QTest>

namespace {

// "1920x1080@60/32" (refresh and bits optional) as a mode.
DisplayMode mode(const QString &text)
{
    // Expects at least "WxH"; fields the text leaves out keep DisplayMode's default initialisers,
    // which is how "800x600" yields a mode with neither rate nor bits.
    DisplayMode m;
    // Splitting on '@' before 'x' keeps the rate part apart: "1920x1080@60/32" gives ["1920x1080",
    // "60/32"], and only the first piece is then split into width and height.
    const QStringList sizeRest = text.split(QLatin1Char('@'));
    const QStringList size = sizeRest[0].split(QLatin1Char('x'));
    m.width = size[0].toInt();
    m.height = size[1].toInt();
    if (sizeRest.size() > 1) {
        const QStringList rateBits = sizeRest[1].split(QLatin1Char('/'));
        // "60/32" gives rate 60 and bits 32; "0/16" gives rate 0, which the tables use for
        // "default rate".
        m.refreshHz = rateBits[0].toInt();
        if (rateBits.size() > 1)
            m.bitsPerPixel = rateBits[1].toInt();
    }
    return m;
}

// "1920x1080@60/32 1280x720@60" as a list; "" is the empty list.
QList<DisplayMode> modes(const QString &text)
{
    QList<DisplayMode> list;
    // SkipEmptyParts makes "" (and doubled spaces) produce no entries, so the "empty" rows compare
    // two empty lists.
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        list.append(mode(word));
    return list;
}

QString text(const DisplayMode &m)
{
    // Prints all four fields, unlike label() and toString(), so comparisons also catch a wrong
    // rate or bit depth; unset fields show as their defaults.
    return QStringLiteral("%1x%2@%3/%4").arg(m.width).arg(m.height).arg(m.refreshHz).arg(m.bitsPerPixel);
}

// Lists are compared as one space-joined string, so a failing QCOMPARE shows both lists readably
// side by side.
QString text(const QList<DisplayMode> &list)
{
    QStringList words;
    for (const DisplayMode &m : list)
        words.append(text(m));
    return words.join(QLatin1Char(' '));
}

QByteArray fixture(const QString &name)
{
    // QIRO_FIXTURES_DIR must expand to a string literal, since it is glued to "/xrandr/" inside
    // QStringLiteral at compile time; qFatal stops the whole run if a fixture cannot be opened.
    QFile file(QStringLiteral(QIRO_FIXTURES_DIR "/xrandr/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("fixture %s missing", qPrintable(name));
    return file.readAll();
}

} // namespace

// Each *_data slot builds a table of named rows, and the slot of the same name runs once per row,
// reading the columns back by name with QFETCH.
class TestDisplayMode : public QObject
{
    Q_OBJECT

private slots:
    void labels_data();
    void labels();
    void normalise_data();
    void normalise();
    void summary_data();
    void summary();
    void changeResult_data();
    void changeResult();
    void fromDriver_data();
    void fromDriver();
    void infoFromEnumeration();

    void xrandrListing_data();
    void xrandrListing();
    void xrandrOfferedMode_data();
    void xrandrOfferedMode();
};

// The rows show that label() leaves out a rate of 0 and that toString() appends "· Nbpp" only when
// bits are non-zero, e.g. "3840x2160@30/0" keeps "@ 30 Hz" but gets no bpp suffix.
void TestDisplayMode::labels_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("asText");
    QTest::newRow("full") << "1920x1080@60/32" << "1920 × 1080 @ 60 Hz" << "1920 × 1080 @ 60 Hz · 32bpp";
    QTest::newRow("default rate") << "1280x720@0/16" << "1280 × 720" << "1280 × 720 · 16bpp";
    QTest::newRow("bits unknown") << "3840x2160@30/0" << "3840 × 2160 @ 30 Hz" << "3840 × 2160 @ 30 Hz";
    QTest::newRow("nothing known") << "800x600" << "800 × 600" << "800 × 600";
}

void TestDisplayMode::labels()
{
    QFETCH(QString, mode);
    QFETCH(QString, label);
    QFETCH(QString, asText);
    // "::" reaches the helper function, because the QString named mode fetched above hides it
    // inside this slot.
    QCOMPARE(::mode(mode).label(), label);
    QCOMPARE(::mode(mode).toString(), asText);
}

// Dedupe keys on width, height and rate, keeps the entry with most bits at the place where the key
// first appeared; sorting then orders descending, with height deciding before rate for equal
// widths.
void TestDisplayMode::normalise_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("deduped");
    QTest::addColumn<QString>("normalised");
    QTest::newRow("empty") << "" << "" << "";
    // Three bit depths of one key collapse to the 32-bit entry, whatever its position.
    QTest::newRow("most bits win") << "1920x1080@60/16 1920x1080@60/32 1920x1080@60/8"
                                   << "1920x1080@60/32" << "1920x1080@60/32";
    // Equal key and equal bits: the same mode, kept once.
    QTest::newRow("tie keeps one") << "1280x720@60/32 1280x720@60/32" << "1280x720@60/32" << "1280x720@60/32";
    QTest::newRow("sorted descending") << "1280x720@60/32 1920x1080@50/32 1920x1080@60/32"
                                       << "1280x720@60/32 1920x1080@50/32 1920x1080@60/32"
                                       << "1920x1080@60/32 1920x1080@50/32 1280x720@60/32";
    // Trace: 800x600@60/16 comes first, and the later /32 entry replaces it in that place;
    // 1920x1080@0/32 stays separate from @60/16 because the rate differs, and sorts after it as
    // rate 0 is lowest.
    QTest::newRow("first appearance order, then sort")
        << "800x600@60/16 1920x1080@60/16 800x600@60/32 1920x1200@60/32 1920x1080@0/32"
        << "800x600@60/32 1920x1080@60/16 1920x1200@60/32 1920x1080@0/32"
        << "1920x1200@60/32 1920x1080@60/16 1920x1080@0/32 800x600@60/32";
    // 1920x1200@50 precedes 1920x1080@75: the taller size wins before rates are compared.
    QTest::newRow("height before rate") << "1920x1080@75/32 1920x1200@50/32" << "1920x1080@75/32 1920x1200@50/32"
                                        << "1920x1200@50/32 1920x1080@75/32";
}

void TestDisplayMode::normalise()
{
    QFETCH(QString, input);
    QFETCH(QString, deduped);
    QFETCH(QString, normalised);
    const QList<DisplayMode> list = modes(input);
    QCOMPARE(text(dedupeDisplayModes(list)), text(modes(deduped)));
    QCOMPARE(text(normalizeDisplayModes(list)), text(modes(normalised)));
    // normalizeDisplayModes must equal sorting the deduped list, so the two steps stay
    // interchangeable with the combined call.
    QCOMPARE(text(sortDisplayModes(dedupeDisplayModes(list))), text(modes(normalised)));
    QCOMPARE(text(list), text(modes(input))); // the input stays as it was
}

// The summary groups rates under each size in order of first appearance, without sorting, joins
// rates with '/' and groups with " · ", leaves out rate 0, and writes "—" for an empty list.
void TestDisplayMode::summary_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("summary");
    QTest::newRow("none") << "" << "—";
    QTest::newRow("sorted list") << "1920x1080@60/32 1920x1080@50/32 1280x720@60/32" << "1920×1080 @60/50 · 1280×720 @60";
    QTest::newRow("default rate only") << "1024x768@0/32" << "1024×768";
    // Trace: 1024×768 has rates 0 and 75, so only "@75" remains; 800×600 has only rate 0 and
    // appears as the bare size.
    QTest::newRow("default rate left out") << "1024x768@0/32 1024x768@75/32 800x600@0/16" << "1024×768 @75 · 800×600";
    QTest::newRow("groups in order of first appearance") << "800x600@60 1920x1080@60 800x600@56"
                                                         << "800×600 @60/56 · 1920×1080 @60";
}

void TestDisplayMode::summary()
{
    QFETCH(QString, list);
    QFETCH(QString, summary);
    QCOMPARE(availableModesSummary(modes(list)), summary);
}

// Only 0, 1, -2, -4 and -5 get their own messages; every other code, including the unknown
// positive 7, falls to the generic text that quotes the code.
void TestDisplayMode::changeResult_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<DisplayModeStatus>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("successful") << 0 << DisplayModeStatus::ok << "Umgeschaltet auf 1920 × 1080 @ 60 Hz";
    QTest::newRow("restart") << 1 << DisplayModeStatus::needsRestart
                             << "1920 × 1080 @ 60 Hz gesetzt — erst nach Neustart aktiv";
    // The bad-mode message carries the requested mode's label, so the driver's refusal names what
    // was asked for.
    QTest::newRow("bad mode") << -2 << DisplayModeStatus::failed
                              << "Modus vom Treiber abgelehnt (BADMODE): 1920 × 1080 @ 60 Hz";
    // -4 and -5 share one message.
    QTest::newRow("bad flags") << -4 << DisplayModeStatus::failed << "Ungültige Umschalt-Parameter";
    QTest::newRow("bad param") << -5 << DisplayModeStatus::failed << "Ungültige Umschalt-Parameter";
    QTest::newRow("failed") << -1 << DisplayModeStatus::failed << "Umschalten fehlgeschlagen (Code -1)";
    QTest::newRow("not updated") << -3 << DisplayModeStatus::failed << "Umschalten fehlgeschlagen (Code -3)";
    QTest::newRow("bad dual view") << -6 << DisplayModeStatus::failed << "Umschalten fehlgeschlagen (Code -6)";
    QTest::newRow("unknown positive") << 7 << DisplayModeStatus::failed << "Umschalten fehlgeschlagen (Code 7)";
}

void TestDisplayMode::changeResult()
{
    QFETCH(int, code);
    QFETCH(DisplayModeStatus, status);
    QFETCH(QString, message);
    // Messages use label(), not toString(), so the 32 bits of this mode never show in them.
    const DisplayModeResult result = mapChangeDisplayResult(code, mode(QStringLiteral("1920x1080@60/32")));
    QCOMPARE(result.status, status);
    QCOMPARE(result.message, message);
    QCOMPARE(result.toString(), message);
}

// The driver's frequency 0 and 1 both become refresh 0 (hardware default); from 2 upward the value
// is kept as the rate.
void TestDisplayMode::fromDriver_data()
{
    QTest::addColumn<int>("frequency");
    QTest::addColumn<int>("refreshHz");
    QTest::addColumn<QString>("label");
    QTest::newRow("hardware default 0") << 0 << 0 << "1920 × 1080";
    QTest::newRow("hardware default 1") << 1 << 0 << "1920 × 1080";
    QTest::newRow("2 Hz is a rate") << 2 << 2 << "1920 × 1080 @ 2 Hz";
    QTest::newRow("60 Hz") << 60 << 60 << "1920 × 1080 @ 60 Hz";
}

void TestDisplayMode::fromDriver()
{
    QFETCH(int, frequency);
    QFETCH(int, refreshHz);
    QFETCH(QString, label);
    // displayModeFromDriver takes bits before frequency, while DisplayMode's aggregate order below
    // is width, height, refreshHz, bitsPerPixel.
    const DisplayMode read = displayModeFromDriver(1920, 1080, 32, frequency);
    QCOMPARE(text(read), text(DisplayMode{1920, 1080, refreshHz, 32}));
    QCOMPARE(read.label(), label);
}

void TestDisplayMode::infoFromEnumeration()
{
    // Zero-sized entries are dropped, the rest normalised; the current mode is kept as read.
    const DisplayModeInfo info = displayModeInfoFrom(mode(QStringLiteral("1920x1080@60/32")),
                                                     modes(QStringLiteral("1280x720@60/32 0x0@60/32 1920x1080@60/16 "
                                                                          "1920x0@60/32 1920x1080@60/32")));
    // Trace: 0x0 and 1920x0 are dropped (one zero side is enough), 1920x1080@60/16 merges into the
    // /32 entry, and sorting puts 1920x1080 before 1280x720.
    QCOMPARE(text(info.modes), QStringLiteral("1920x1080@60/32 1280x720@60/32"));
    QCOMPARE(text(*info.current), QStringLiteral("1920x1080@60/32"));
    QVERIFY(info.note.isEmpty());

    // When only zero-sized entries come back, the list is empty and the note explains why; a
    // missing current mode stays missing.
    const DisplayModeInfo nothing = displayModeInfoFrom(std::nullopt, modes(QStringLiteral("0x0@0/0")));
    QVERIFY(nothing.modes.isEmpty());
    QVERIFY(!nothing.current);
    QCOMPARE(nothing.note, QStringLiteral("Keine Modi vom Treiber gemeldet"));
    QCOMPARE(availableModesSummary(nothing.modes), QStringLiteral("—"));
}

void TestDisplayMode::xrandrListing_data()
{
    const QByteArray laptop = fixture(QStringLiteral("laptop_hdmi.txt"));
    // Removing the primary marker makes the output choice fall back to the first connected output,
    // eDP-1, instead of HDMI-1.
    QByteArray noPrimary = laptop;
    noPrimary.replace(" connected primary ", " connected ");
    QTest::addColumn<QByteArray>("listing");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("note");
    // The primary output (HDMI-1, listed second) at 30 Hz; its rates rounded and merged
    // (59.94 → 60), the interlaced line left out.
    QTest::newRow("primary of two") << laptop << "HDMI-1" << "1920x1080@30/0"
                                    << "1920×1080 @60/50/30/25/24 · 1680×1050 @60 · 1280×1024 @75/60 · "
                                       "1280×720 @60/50 · 1024×768 @75/70/60 · 800×600 @75/72/60/56 · "
                                       "720×576 @50 · 720×400 @70 · 640×480 @75/73/67/60"
                                    << "";
    QTest::newRow("first connected without primary")
        << noPrimary << "eDP-1" << "1920x1080@60/0"
        << "1920×1080 @60/48 · 1680×1050 @60 · 1600×900 @60 · 1280×720 @60 · 1024×768 @60 · 640×480 @60" << "";
    QTest::newRow("xvfb") << fixture(QStringLiteral("xvfb.txt")) << "screen" << "1920x1080@0/0" << "1920×1080" << "";
    // The same listing with CRLF line ends must read exactly like the LF version.
    QTest::newRow("windows line ends") << QByteArray(fixture(QStringLiteral("xvfb.txt"))).replace("\n", "\r\n")
                                       << "screen" << "1920x1080@0/0" << "1920×1080" << "";
    // The output is connected but has no current geometry and no starred rate, so no current mode
    // is reported while its modes are still listed.
    QTest::newRow("connected, switched off") << QByteArray("Screen 0: minimum 8 x 8, current 0 x 0, maximum 32767 x 32767\n"
                                                           "HDMI-2 connected (normal left inverted right x axis y axis)\n"
                                                           "   1920x1080     60.00 +  50.00  \n")
                                             << "HDMI-2" << "" << "1920×1080 @60/50" << "";
    const QString noScreen = QStringLiteral("Kein angeschlossener Bildschirm von xrandr gemeldet");
    // An empty listing, unreadable bytes and only disconnected outputs all end in the same "no
    // connected screen" note and an empty output name.
    QTest::newRow("empty") << QByteArray() << "" << "" << "—" << noScreen;
    // The explicit length keeps the embedded NUL byte in the array.
    QTest::newRow("garbage") << QByteArray("\x00\xff garbage\n\t1920x1080 sixty\n", 28) << "" << ""
                             << "—" << noScreen;
    QTest::newRow("all disconnected") << QByteArray("Screen 0: minimum 8 x 8\nDP-1 disconnected (normal)\n"
                                                    "   1920x1080     60.00\n")
                                      << "" << "" << "—" << noScreen;
    // The cut keeps the HDMI-1 line but none of its mode lines, so the output is found and the
    // note is the same one the driver enumeration uses for an empty list.
    QTest::newRow("truncated after the output line") << laptop.left(laptop.indexOf("HDMI-1") + 30)
                                                     << "HDMI-1" << "" << "—" << "Keine Modi vom Treiber gemeldet";
    // A mode line cut inside a rate still counts: "5" is read as rate 5, and the starred 60.00
    // becomes the current mode.
    QTest::newRow("truncated in a mode line")
        << QByteArray("Screen 0: minimum 1 x 1\nscreen connected primary 1920x1080+0+0\n   1920x1080     60.00*+  5")
        << "screen" << "1920x1080@60/0" << "1920×1080 @60/5" << "";
    // The output line carries a geometry, but since the "(0x3a) … MHz" mode lines are skipped, no
    // mode and no current mode come out of it.
    QTest::newRow("verbose mode lines are skipped")
        << QByteArray("screen connected 1920x1080+0+0 (0x3a) normal (normal) 0mm x 0mm\n"
                      "  1920x1080 (0x3a)  0.000MHz *current\n        h: width  1920 start    0 end    0\n")
        << "screen" << "" << "—" << "Keine Modi vom Treiber gemeldet";
}

void TestDisplayMode::xrandrListing()
{
    QFETCH(QByteArray, listing);
    QFETCH(QString, output);
    QFETCH(QString, current);
    QFETCH(QString, summary);
    QFETCH(QString, note);
    // The output choice and the mode info are read from the listing separately, so both are
    // checked against the same row.
    const std::optional<XrandrOutput> primary = primaryXrandrOutput(listing);
    QCOMPARE(primary ? primary->name : QString(), output);
    const DisplayModeInfo info = displayModeInfoFromXrandr(listing);
    QCOMPARE(info.current ? text(*info.current) : QString(), current);
    QCOMPARE(availableModesSummary(info.modes), summary);
    QCOMPARE(info.note, note);
    // Modes from xrandr must already be deduped and sorted: normalising them again changes
    // nothing.
    QCOMPARE(info.modes, normalizeDisplayModes(info.modes));
}

void TestDisplayMode::xrandrOfferedMode_data()
{
    QTest::addColumn<QString>("requested");
    QTest::addColumn<QStringList>("arguments"); // empty: not offered
    const QString hdmi = QStringLiteral("HDMI-1");
    // A rate of 0 takes the first listed mode of that size, whatever its rate.
    QTest::newRow("any rate") << "1920x1080@0"
                              << QStringList{"--output", hdmi, "--mode", "1920x1080", "--rate", "60.00"};
    QTest::newRow("exact rate") << "1920x1080@50" << QStringList{"--output", hdmi, "--mode", "1920x1080", "--rate", "50.00"};
    // 60.00 and 59.94 both round to 60: the one listed first is taken.
    QTest::newRow("first of a rounded rate") << "1280x720@60"
                                             << QStringList{"--output", hdmi, "--mode", "1280x720", "--rate", "60.00"};
    QTest::newRow("rounded rate") << "640x480@73" << QStringList{"--output", hdmi, "--mode", "640x480", "--rate", "72.81"};
    // The requested 32 bits play no part: xrandr lists no bit depth.
    QTest::newRow("bits are not compared") << "720x400@70/32"
                                           << QStringList{"--output", hdmi, "--mode", "720x400", "--rate", "70.08"};
    // An empty argument list is the row's way of saying findOfferedXrandrMode returned nothing.
    QTest::newRow("rate not offered") << "1920x1080@75" << QStringList();
    QTest::newRow("size not offered") << "3840x2160@0" << QStringList();
}

void TestDisplayMode::xrandrOfferedMode()
{
    QFETCH(QString, requested);
    QFETCH(QStringList, arguments);
    // All rows search the primary output of the laptop listing, HDMI-1.
    const std::optional<XrandrOutput> output = primaryXrandrOutput(fixture(QStringLiteral("laptop_hdmi.txt")));
    QVERIFY(output);
    const std::optional<XrandrMode> offered = findOfferedXrandrMode(*output, mode(requested));
    QCOMPARE(offered ? xrandrSwitchArguments(output->name, *offered) : QStringList(), arguments);
}

// QTEST_GUILESS_MAIN supplies main() with a QCoreApplication; the .moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestDisplayMode)
#include "test_display_mode.moc"

// Building the content library of a large screen data root: 5,000 bundles of mixed types,
// each with a .class file, and 200 playlists.
//   bench_library --store=DIR [benchmark flags]
// The store is generated into DIR when DIR does not exist yet (run_library.sh keeps it, so
// the baseline tools read the very same files).

#include "library/library_builder.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QStringEncoder>

#include <benchmark/benchmark.h>

#include <cstring>
#include <optional>
#include <vector>

namespace {

// Set from --store= in main before any benchmark runs; both benchmarks read the store from here.
QString storeRoot;

// Stops the program through qFatal when the file cannot be opened or fewer bytes than given are
// written, so store generation halts at the first file that is not written in full.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Escapes inner and wraps it as SerContent with the type name filled into SerType. encoding % 3
// picks the bytes: 0 plain UTF-8, 1 UTF-8 with a BOM, 2 UTF-16LE with a BOM. Callers pass the
// bundle index, so the three alternate; for example Spot-0004 gives 4 % 3 = 1, UTF-8 with a BOM.
QByteArray classFile(const char *type, const QString &inner, int encoding)
{
    QString escaped = inner;
    // The ampersand is replaced first, so the entities added for < and > are not escaped a second
    // time.
    escaped.replace(u'&', QLatin1String("&amp;")).replace(u'<', QLatin1String("&lt;")).replace(u'>', QLatin1String("&gt;"));
    const QString doc = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n<SerialisationObject xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\r\n  <SerType>Signage.Spots.%1, Signage.Spots, Version=4.2.0.0, "
        "Culture=neutral, PublicKeyToken=null</SerType>\r\n  <SerContent>%2</SerContent>\r\n</SerialisationObject>")
                            .arg(QLatin1String(type), escaped);
    switch (encoding % 3) {
    case 0:
        return doc.toUtf8();
    case 1:
        return "\xEF\xBB\xBF" + doc.toUtf8();
    default: {
        QStringEncoder utf16(QStringEncoder::Utf16LE);
        return "\xFF\xFE" + QByteArray(utf16.encode(doc));
    }
    }
}

// Spot properties with a start file and a duration in seconds; callers patch the result with
// replace for the slideshow and news variants.
QString props(const QString &start, int seconds)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n<Spot>\r\n  <StartFileName>%1</StartFileName>\r\n"
                          "  <Duration><Hours>0</Hours><Minutes>0</Minutes><Seconds>%2</Seconds></Duration>\r\n"
                          "  <DurationPerPage><Hours>0</Hours><Minutes>0</Minutes><Seconds>6</Seconds></DurationPerPage>\r\n"
                          "  <AutoLoop>true</AutoLoop><ResizeAfterTouch>true</ResizeAfterTouch>\r\n"
                          "  <StartDate>0001-01-01T00:00:00</StartDate><EndDate>2099-12-31T23:59:59</EndDate>\r\n"
                          "  <Fill>UniformToFill</Fill><FullScreenFill>Stretch</FullScreenFill>\r\n"
                          "  <SpotHorizontalAlignment>Center</SpotHorizontalAlignment>"
                          "<SpotVerticalAlignment>Center</SpotVerticalAlignment>\r\n</Spot>")
        .arg(start)
        .arg(seconds);
}

void makeStore(const QString &root)
{
    // Every media file gets the same 2048 bytes.
    const QByteArray media(2048, 'm');
    QDir().mkpath(root + "/content/Navigation");
    QDir().mkpath(root + "/playlists");
    for (int i = 0; i < 5000; ++i) {
        // Zero-padded to four digits (Spot-0000 to Spot-4999), the same form the playlists use in
        // their Source fields.
        const QString name = QStringLiteral("Spot-%1").arg(i, 4, 10, QLatin1Char('0'));
        const QString b = root + "/content/" + name + u'/';
        QDir().mkpath(b);
        // Six kinds by i % 6. Since 5000 = 6 × 833 + 2, the slideshow and document kinds get 834
        // bundles each and the other four get 833.
        switch (i % 6) {
        case 0: // slideshow
            for (int k = 1; k <= 3; ++k)
                writeFile(b + QStringLiteral("bild%1.jpg").arg(k), media);
            // The empty StartFileName element is swapped for a file list in the order bild2,
            // bild1, bild3, which is not the order of the names.
            writeFile(b + "spot.class", classFile("ImageSlideShow", props("", 24).replace(
                "<StartFileName></StartFileName>", "<FileNameList><string>bild2.jpg</string><string>bild1.jpg</string>"
                                                   "<string>bild3.jpg</string></FileNameList>"), i));
            break;
        case 1: // document with rendered pages and a preview
            writeFile(b + "Dokument.xps", media);
            for (int k = 1; k <= 12; ++k)
                writeFile(b + QStringLiteral("Dokument_%1.png").arg(k), media);
            writeFile(b + "preview.png", media);
            writeFile(b + "spot.class", classFile("Xps", props("Dokument.xps", 30), i));
            break;
        case 2: // video with a start frame
            writeFile(b + "film.mp4", media);
            writeFile(b + "film_start.jpg", media);
            writeFile(b + "spot.class", classFile("Video", props("film.mp4", 12), i));
            break;
        case 3: // web page
            writeFile(b + "index.html", "<!DOCTYPE html><html><body><div class=\"x\">Seite</div><script src=\"app.js\"></script></body></html>");
            writeFile(b + "app.js", "var a = 1;");
            writeFile(b + "style.css", "body{}");
            writeFile(b + "spot.class", classFile("Html", props("index.html", 20), i));
            break;
        case 4: // news ticker
            writeFile(b + "preview.png", media);
            // The news text is already escaped here, and classFile escapes the whole spot document
            // once more.
            writeFile(b + "spot.class", classFile("News", props("", 60).replace(
                "</Spot>", "<NSettings><News><SingleNews><NewsText>&lt;p&gt;Meldung&lt;/p&gt;</NewsText></SingleNews>"
                           "</News></NSettings></Spot>"), i));
            break;
        default: // image
            writeFile(b + "bild.jpg", media);
            writeFile(b + "spot.class", classFile("Image", props("bild.jpg", 8), i));
            break;
        }
    }
    // Fifty navigation pages whose names differ only in the four-digit suffix; page n calls
    // loadplaylist with P<n>.xml.
    for (int n = 0; n < 50; ++n)
        writeFile(root + QStringLiteral("/content/Navigation/7a3e9c21-5b4d-4f10-9e8a-2c6b1d0f%1.html").arg(n, 4, 10, QLatin1Char('0')),
                  QStringLiteral("<p>Knopf %1</p><script>function go() { loadplaylist('P%1.xml', 30, 'P0.xml'); }</script>")
                      .arg(n).toUtf8());
    // Each playlist has 4 regions of 10 spots. The source index is (p*40 + r*10 + s) % 5000; for
    // example p=3, r=2, s=5 gives 145, so Spot-0145. The 8000 references wrap past 5000 from p=125
    // on.
    for (int p = 0; p < 200; ++p) {
        QString seq;
        for (int r = 0; r < 4; ++r) {
            QString spots;
            for (int s = 0; s < 10; ++s)
                spots += QStringLiteral("{\n\"Source\": \"Spot-%1\",\n\"TransIn\": \"FadeIn1s\",\n\"FileSource\": \"3d1c5e0a-1111-4b7e-8a20-%2\"\n},")
                             .arg((p * 40 + r * 10 + s) % 5000, 4, 10, QLatin1Char('0'))
                             .arg(s, 12, 10, QLatin1Char('0'));
            spots.chop(1);
            seq += QStringLiteral("{\n\"Region\": \"R%1\",\n\"Content\": [%2]\n},").arg(r).arg(spots);
        }
        seq.chop(1);
        const QString doc = QStringLiteral("{\n\"DynamicName\": \"%1_P%2.xml\",\n\"EinteilungName\": \"P%2.xml\",\n"
                                           "\"Type\": %3,\n\"Head\": {\"Switch\": {\"Layouts\": [{\"Name\": \"L\", \"Regionen\": []}]}},\n"
                                           "\"Body\": {\"Exclusives\": [{\"Pars\": [{\"Sequenzen\": [%4]}]}]}\n}")
                                .arg(QStringLiteral("8C4F2E71-3B5A-4D9E-A1C2-%1").arg(p, 12, 10, QLatin1Char('0')))
                                .arg(p)
                                .arg(p == 7 ? QStringLiteral("\"Idle\"") : QStringLiteral("1"))
                                .arg(seq);
        // The file name joins the padded prefix with _P<p>.json. Playlist 7 alone gets the string
        // "Idle" as its Type, and the others get the number 1.
        writeFile(root + QStringLiteral("/playlists/8C4F2E71-3B5A-4D9E-A1C2-%1_P%2.json").arg(p, 12, 10, QLatin1Char('0')).arg(p),
                  doc.toUtf8());
    }
}

void BM_BuildLibrary(benchmark::State &state)
{
    for (auto _ : state) {
        // Awaited inside a running event loop, as the shell does.
        std::optional<Library> lib;
        QEventLoop loop;
        // Captures lib and loop by reference. Calling it runs the body until its first suspension.
        // If buildLibrary finishes without suspending, lib is already set and quit was called
        // before the loop was running, so exec is skipped.
        auto await = [&]() -> QCoro::Task<void> {
            const LocalSource source(storeRoot);
            lib.emplace(co_await library_builder::buildLibrary(source));
            loop.quit();
        };
        auto running = await();
        if (!lib)
            loop.exec();
        // Checks the counts against the generated store: 5000 bundles and 400 playlist entries. A
        // mismatch marks the run with an error but does not end the iteration early.
        if (lib->manifest()["bundles"].size() != 5000 || lib->manifest()["playlists"].size() != 400)
            state.SkipWithError("unexpected manifest size");
        benchmark::DoNotOptimize(lib->manifest());
    }
}
BENCHMARK(BM_BuildLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();

// Calls buildManifest directly on the benchmark thread, with no event loop and no coroutine around
// it.
void BM_BuildManifestOnThisThread(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(library_builder::buildManifest(storeRoot));
}
BENCHMARK(BM_BuildManifestOnThisThread)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Filters --store= out of the arguments, so neither QCoreApplication nor the benchmark library
    // sees it; every other argument is passed on in order.
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--store=", 8) == 0)
            storeRoot = QString::fromLocal8Bit(argv[i] + 8);
        else
            rest.push_back(argv[i]);
    }
    if (storeRoot.isEmpty()) {
        fprintf(stderr, "usage: bench_library --store=DIR [benchmark flags]\n");
        return 2;
    }
    // The count is passed by reference, so it reflects any arguments QCoreApplication removes
    // before benchmark::Initialize reads it.
    int restCount = int(rest.size());
    QCoreApplication app(restCount, rest.data());
    // The store is generated only when DIR is absent. An existing directory is used as it stands,
    // and the size checks in BM_BuildLibrary then report any mismatch.
    if (!QDir(storeRoot).exists())
        makeStore(storeRoot);
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

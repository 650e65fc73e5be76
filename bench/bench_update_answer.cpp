// Decoding of an "Update" answer with 5,000 manifest entries and 50 playlists.
//   bench_update_answer [--write-inner=FILE] [benchmark flags]
// --write-inner writes the inner answer document (what xmllint parses in run_update_answer.sh).

#include "sync/soap_messages.h"
#include "sync/windows1252.h"

#include <QFile>
#include <QString>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Builds the inner answer: 5,000 file entries, then 50 playlists of 4 regions with 5 sequences
// each, giving 1,000 sequences. The benchmarks call it only outside their timed loops.
QString innerDocument()
{
    QString s = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n<UpdateResponse>"
                               "<Update>true</Update><BildschirmVersionsnummer>42</BildschirmVersionsnummer>"
                               "<BildschirmName>Foyer</BildschirmName><ServerTimeUTC>2025-01-01T10:00:00Z"
                               "</ServerTimeUTC><Files>");
    for (int i = 0; i < 5000; ++i) {
        // Both `%1` places take the same `i`, so `i` = 7 gives `Datei-7` and a URL ending in
        // `Datei-7.jpg`.
        s += QStringLiteral("<DataServiceGetUpdateFile><UpdateTyp>0</UpdateTyp><FilePath>#contentroot#\\Spots</FilePath>"
                            "<FileName>Datei-%1</FileName><FileExtension>.jpg</FileExtension>"
                            "<FileUrl>http://127.0.0.1:8470/files/demo/content/Datei-%1.jpg</FileUrl>"
                            "<FileHashKey>0123456789abcdef0123456789abcdef</FileHashKey></DataServiceGetUpdateFile>")
                 .arg(i);
    }
    s += QStringLiteral("</Files><Playlists>");
    for (int p = 0; p < 50; ++p) {
        s += QStringLiteral("<Playlist id=\"%1\"><Name>Playlist %1</Name><Flyback>30</Flyback><Layouts><Layout>"
                            "<Name>Layout</Name><Regionen>")
                 .arg(p);
        for (int r = 0; r < 4; ++r) {
            // For `r` = 0 to 3, the regions start at X = 0, 960, 1920 and 2880.
            s += QStringLiteral("<Region><X>%1</X><Y>0</Y><Breite>960.5</Breite><Hoehe>1080</Hoehe><Sequenzen>").arg(r * 960);
            for (int q = 0; q < 5; ++q) {
                // The padded number fills both places, so `q` = 3 gives a SpotId ending in `0003`
                // and `Datei-0003.jpg`. The same five sequences repeat in every region.
                s += QStringLiteral("<Sequenz><SpotId>a1b2c3d4-0000-0000-0000-00000000%1</SpotId><Dauer>10</Dauer>"
                                    "<Aktiv>true</Aktiv><Content><Datei>Datei-%1.jpg</Datei></Content></Sequenz>")
                         .arg(q, 4, 10, QLatin1Char('0'));
            }
            s += QStringLiteral("</Sequenzen></Region>");
        }
        s += QStringLiteral("</Regionen></Layout></Layouts></Playlist>");
    }
    s += QStringLiteral("</Playlists></UpdateResponse>");
    return s;
}

// Wraps the inner document in layers: it is escaped into the `SerContent` of a serialisation
// object, that text goes through `windows1252::encode` and Base64, and the Base64 text becomes the
// `UpdateResult` of a SOAP envelope.
QString soapAnswer(const QString &inner)
{
    const QString ser = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n<SerialisationObject>"
                                       "<SerType>x</SerType><SerContent>")
        + xml_text::escape(inner) + QStringLiteral("</SerContent></SerialisationObject>");
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                          "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><UpdateResponse "
                          "xmlns=\"http://qiro.local/signage/\"><UpdateResult>")
        + QString::fromLatin1(windows1252::encode(ser).toBase64())
        + QStringLiteral("</UpdateResult></UpdateResponse></soap:Body></soap:Envelope>");
}

// The whole decode as a sync run needs it: all layers, the manifest and the playlists.
void BM_DecodeUpdateAnswer(benchmark::State &state)
{
    // Built once before the loop, so only the decode is timed.
    const QString answer = soapAnswer(innerDocument());
    for (auto _ : state) {
        const soap::UpdateResponse r = soap::decodeUpdateAnswer(answer);
        // Touching both results keeps the compiler from dropping the decode as unused.
        benchmark::DoNotOptimize(r.manifest());
        benchmark::DoNotOptimize(r.playlists());
    }
    // `answer.size()` counts UTF-16 code units of the `QString`, not encoded bytes.
    state.SetBytesProcessed(state.iterations() * answer.size());
}
BENCHMARK(BM_DecodeUpdateAnswer)->Unit(benchmark::kMillisecond);

// Only the parse of the inner document: the same work xmllint --noout does.
void BM_ParseInnerDocument(benchmark::State &state)
{
    // The declaration is stripped once, outside the loop, so the timed work is the parse alone.
    const QString inner = xml_fields::stripDeclaration(innerDocument());
    for (auto _ : state)
        benchmark::DoNotOptimize(soap::UpdateResponse::parse(inner).root());
}
BENCHMARK(BM_ParseInnerDocument)->Unit(benchmark::kMillisecond);

} // namespace

// Takes every `--write-inner=FILE` out of the arguments before Google Benchmark sees them;
// otherwise `ReportUnrecognizedArguments` would reject it and exit 1. A failed open or write exits
// 2 before any benchmark runs.
int main(int argc, char **argv)
{
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i) {
        constexpr const char *flag = "--write-inner=";
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) {
            QFile f(QString::fromLocal8Bit(argv[i] + std::strlen(flag)));
            // UTF-8 on disk, so the declaration must say so for xmllint.
            if (!f.open(QIODevice::WriteOnly)
                || f.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n")
                               .append(xml_fields::stripDeclaration(innerDocument()))
                               .toUtf8())
                       < 0)
                return 2;
            // Skipping the push keeps the flag out of the arguments passed on.
            continue;
        }
        args.push_back(argv[i]);
    }
    int n = int(args.size());
    // `n` is passed by pointer, and `Initialize` lowers it as it consumes the flags it knows.
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

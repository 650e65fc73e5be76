// Fuzz target: a playlist file as the stage reads it. The bytes are decoded as the content
// source decodes a playlist (strict UTF-8, one JSON object), then walked the way a page is made
// from it: layout, regions, every sequence's spots, the ad-hoc blocks and which of them are due,
// the layout log. The sync's file name for the same document must be a plain file name.
// A ContentError is a correct outcome; a crash or another exception is a finding.

#include "fuzz_support.h"

#include "library/model.h"
#include "library/source.h"
#include "stage/page.h"
#include "sync/playlist_store.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

const Library &emptyLibrary()
{
    static const Library library(LocalSource(fuzz::scratchFolder()), Json::object());
    return library;
}

void walkModel(const Json &playlist)
{
    try {
        (void)model::layoutOf(playlist);
        RegionSpots content = model::contentByRegion(playlist);
        for (const QDateTime &now : {fuzz::ordinaryNoon(), fuzz::clockChangeNight()}) {
            for (const auto &[region, inserts] : model::adHocByRegion(playlist)) {
                (void)model::activeAdHocSpots(inserts, now);
                if (const auto next = model::nextAdHocBoundary(inserts, now))
                    fuzz::check(*next > now, "the next ad-hoc boundary lies after now");
            }
            model::mergeActiveAdHoc(content, playlist, now);
        }
    } catch (const ContentError &) {
    }
}

void makePages(const Json &playlist)
{
    try {
        stage::Page page = stage::makePage(emptyLibrary(), QStringLiteral("fuzz"), playlist, fuzz::ordinaryNoon());
        fuzz::check(page.regions.size() <= stage::maxRegions, "a page draws at most maxRegions regions");
        (void)stage::layoutLog(page, QStringLiteral("fuzz"));
        stage::selectViews(page, emptyLibrary(), fuzz::clockChangeNight());
        for (const stage::PageRegion &region : page.regions)
            (void)stage::regularViews(page, emptyLibrary(), region.id, fuzz::ordinaryNoon());
    } catch (const ContentError &) {
    }
}

void checkFileName(const Json &playlist)
{
    const QString name = playlist_store::playlistFileName(playlist);
    fuzz::check(name.endsWith(QLatin1String(".json"), Qt::CaseInsensitive), "a playlist file name ends with .json");
    for (const QChar c : QStringLiteral("<>:\"/\\|?*"))
        fuzz::check(!name.contains(c), "a playlist file name holds no path or reserved character");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    Json playlist;
    try {
        playlist = ContentSource::decodeJsonObject(bytes, QStringLiteral("/playlists/fuzz.json"));
    } catch (const ContentError &) {
        return 0;
    }
    walkModel(playlist);
    makePages(playlist);
    checkFileName(playlist);
    return 0;
}

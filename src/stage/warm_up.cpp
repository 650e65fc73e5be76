#include "warm_up.h"

#include "stage/decoded_images.h"
#include "stage/image_fit.h"
#include "storage/worker_pool.h"

#include <QFile>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentMap>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace stage {

namespace {

// One picture of a page about to be shown, with the box its view draws it in: a fit mode for
// a fitted picture (FittedImage), none for a region's background (stretched to the box).
struct WarmPicture
{
    QString path;
    QSizeF box;
    std::optional<std::pair<FitMode, Alignment>> fit;
};

// Decodes the picture into the decoded-image cache at the size its view asks for; with no box
// yet (the window has no size) the file is only read.
void warmPicture(const WarmPicture &picture)
{
    if (picture.box.isEmpty()) {
        QFile f(picture.path);
        if (f.open(QIODevice::ReadOnly))
            while (!f.read(1 << 20).isEmpty()) {
            }
        return;
    }
    QSize size(std::max(1, int(picture.box.width())), std::max(1, int(picture.box.height())));
    if (picture.fit) {
        const QSize natural = imageNaturalSize(QUrl::fromLocalFile(picture.path));
        if (natural.isEmpty())
            return;
        const auto [mode, align] = *picture.fit;
        size = decodeSize(snapToPixels(fittedRect(QSizeF(natural), picture.box, mode, align)).size(), natural);
    }
    DecodedImageCache::instance().preload(picture.path, size);
}

} // namespace

QCoro::Task<void> warmUp(const Library &library, const Page &page, double scale)
{
    if (!page.hasLayout || page.contentError)
        co_return;
    std::vector<WarmPicture> pictures;
    const auto add = [&](const QUrl &url, QSizeF box, std::optional<std::pair<FitMode, Alignment>> fit) {
        if (url.isLocalFile())
            pictures.push_back({url.toLocalFile(), box, fit});
    };
    const QSizeF canvas(roundHalfUp(library.canvasW() * scale), roundHalfUp(library.canvasH() * scale));
    add(screenImage(library, page.backgroundFile), canvas, std::pair{FitMode::contain, Alignment{}});
    for (const PageRegion &region : page.regions) {
        const QRectF r = region.rect;
        const QSizeF box = QSizeF(snapToPixels(QRectF(r.topLeft() * scale, r.size() * scale)).size());
        add(screenImage(library, region.backgroundFile), box, std::nullopt);
        const std::vector<SpotView> &views = region.views;
        if (!views.empty() && views.front().kind == SpotKind::img && !views.front().pages.isEmpty())
            add(library.source().imageOf(views.front().pages.front()), box,
                std::pair{views.front().fit, views.front().align});
    }
    if (pictures.empty())
        co_return;
    // One decode per picture, spread over the worker pool: a page's first pictures are decoded
    // side by side, and the page shows as soon as the last one is done.
    auto shared = std::make_shared<std::vector<WarmPicture>>(std::move(pictures));
    QFutureWatcher<void> watcher;
    watcher.setFuture(QtConcurrent::map(&worker_pool::instance(), *shared,
                                        [shared](const WarmPicture &picture) { warmPicture(picture); }));
    if (!watcher.isFinished()) {
        // A QFutureWatcher set to a running future emits finished() once, on this thread.
        auto done = qCoro(&watcher, &QFutureWatcher<void>::finished, warmUpLimit);
        co_await std::move(done);
    }
}

} // namespace stage

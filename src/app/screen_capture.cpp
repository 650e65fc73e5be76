/*
 * Grabs a Qt Quick item's picture without blocking: grabImage sizes the grab to a width limit and
 * awaits the item's ready signal with a timeout, and grabPng awaits that picture and encodes it as
 * PNG in memory.
 */
#include "screen_capture.h"

#include <QBuffer>
#include <QImage>
#include <QQuickItemGrabResult>
#include <QSharedPointer>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace screen_capture {

namespace {

// How long a grab may take before the screenshot is given up (a hidden window never renders).
constexpr std::chrono::milliseconds grabTimeout{5000};

} // namespace

QCoro::Task<QImage> grabImage(QPointer<QQuickItem> item, int maxWidth)
{
    if (!item || !item->window())
        co_return QImage();
    try {
        const qreal width = item->width();
        // The scale factor is kept in [0.01, 1] so the grab never enlarges: a 1920 × 1080 item
        // with maxWidth 480 gives 0.25, hence 480 × 270. A zero width keeps the factor at 1, and
        // each side is at least 1 pixel.
        const qreal ratio = width > 0 ? std::clamp(qreal(maxWidth) / width, 0.01, 1.0) : 1.0;
        const QSize target(std::max(1, int(std::lround(width * ratio))),
                           std::max(1, int(std::lround(item->height() * ratio))));
        QSharedPointer<QQuickItemGrabResult> grab = item->grabToImage(target);
        if (!grab)
            co_return QImage();
        // Waits for ready for at most grabTimeout; arrived is empty when the time runs out, which
        // gives a null image.
        auto ready = qCoro(grab.data(), &QQuickItemGrabResult::ready, grabTimeout);
        const auto arrived = co_await std::move(ready);
        if (!arrived)
            co_return QImage();
        co_return grab->image();
    } catch (...) {
        co_return QImage();
    }
}

QCoro::Task<QByteArray> grabPng(QPointer<QQuickItem> item, int maxWidth)
{
    QCoro::Task<QImage> grabbing = grabImage(std::move(item), maxWidth);
    const QImage image = co_await std::move(grabbing);
    if (image.isNull())
        co_return QByteArray();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        co_return QByteArray();
    co_return png;
}

} // namespace screen_capture

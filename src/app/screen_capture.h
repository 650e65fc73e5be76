#pragma once

// A picture of what an item of the screen shows, for the server's screenshot requests and the
// screen's self-check.
// UI thread only; never throws.

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QQuickItem>

#include <qcoro/qcorotask.h>

namespace screen_capture {

// What the item shows, scaled down to at most `maxWidth` pixels wide (never up); a null image
// when the item is gone, not in a window, or its window did not render within five seconds.
QCoro::Task<QImage> grabImage(QPointer<QQuickItem> item, int maxWidth);

// The item as PNG, scaled down to at most `maxWidth` pixels wide (never up); empty when the
// item is gone, not in a window, or its window did not render within five seconds.
QCoro::Task<QByteArray> grabPng(QPointer<QQuickItem> item, int maxWidth);

} // namespace screen_capture

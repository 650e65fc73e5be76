#pragma once

// A picture of what an item of the screen shows, for the server's screenshot requests.
// UI thread only; never throws.

#include <QByteArray>
#include <QPointer>
#include <QQuickItem>

#include <qcoro/qcorotask.h>

namespace screen_capture {

// The item as PNG, scaled down to at most `maxWidth` pixels wide (never up); empty when the
// item is gone, not in a window, or its window did not render within five seconds.
QCoro::Task<QByteArray> grabPng(QPointer<QQuickItem> item, int maxWidth);

} // namespace screen_capture

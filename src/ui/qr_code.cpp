/*
 * A Quick item that encodes its text into a QR module matrix once per text change and paints that
 * matrix on each repaint; colour and quiet-zone changes only schedule a repaint.
 */
#include "qr_code.h"

#include <QPainter>

#include <qrencode.h>

#include <memory>

QrCode::QrCode(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    connect(this, &QrCode::appearanceChanged, this, [this] { update(); });
    setAntialiasing(false);
}

void QrCode::setText(const QString &text)
{
    // Equal text returns early, so there is no re-encoding and no signal.
    if (text == _text)
        return;
    _text = text;
    _matrix = encode(text);
    emit textChanged();
    update();
}

QImage QrCode::encode(const QString &text)
{
    if (text.isEmpty())
        return {};
    const QByteArray utf8 = text.toUtf8();
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_Q, QR_MODE_8, 1), &QRcode_free);
    if (!code)
        return {};
    const int n = code->width;
    QImage matrix(n, n, QImage::Format_Mono);
    matrix.setColor(0, qRgb(255, 255, 255));
    matrix.setColor(1, qRgb(0, 0, 0));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            matrix.setPixel(x, y, (code->data[y * n + x] & 1) ? 1 : 0);
    return matrix;
}

void QrCode::paint(QPainter *painter)
{
    const qreal side = qMin(width(), height());
    painter->fillRect(QRectF(0, 0, side, side), _background);
    const int n = _matrix.width();
    const qreal inner = side - 2 * _quietZone;
    if (n == 0 || inner <= 0)
        return;
    // Module edges are rounded to whole pixels so neighbouring modules touch without gaps.
    const auto edge = [&](int i) { return qRound(_quietZone + inner * i / n); };
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (_matrix.pixelIndex(x, y) == 1)
                painter->fillRect(QRect(QPoint(edge(x), edge(y)), QPoint(edge(x + 1) - 1, edge(y + 1) - 1)),
                                  _foreground);
}

#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QString>

// A QR code of `text` (version chosen automatically, error correction level Q), drawn as square
// modules without gaps, filling the item's smaller side including a quiet zone of `quietZone`
// units on every side.
class QrCode : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QColor foreground MEMBER _foreground NOTIFY appearanceChanged)
    Q_PROPERTY(QColor background MEMBER _background NOTIFY appearanceChanged)
    Q_PROPERTY(qreal quietZone MEMBER _quietZone NOTIFY appearanceChanged)
    Q_PROPERTY(int modules READ modules NOTIFY textChanged)

public:
    explicit QrCode(QQuickItem *parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString &text);
    int modules() const { return _matrix.width(); } // modules per side, 0 without a code

    void paint(QPainter *painter) override;

    // The module matrix of `text` (one pixel per module, black on white); a null image when the
    // text cannot be encoded.
    static QImage encode(const QString &text);

signals:
    void textChanged();
    void appearanceChanged();

private:
    QString _text;
    QImage _matrix;
    QColor _foreground{0x12, 0x14, 0x15};
    QColor _background{0xFC, 0xFD, 0xFD};
    qreal _quietZone = 10;
};

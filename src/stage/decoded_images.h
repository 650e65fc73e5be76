#pragma once

// The decoded-image cache of the stage. Qt Quick keeps a decoded picture only while an item
// shows it (its own cache drops anything larger than a couple of megabytes), so a slideshow
// that comes round to the same pictures would decode every one of them again, each time it is
// shown. Pictures are decoded here, at the size they are drawn, and kept up to a byte budget
// (least recently used go first). QML reaches them through the image provider "stage":
// `StageImages.url(fileUrl)` turns a file URL into the provider's URL.

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QQuickAsyncImageProvider>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <list>

class QQmlEngine;
class QJSEngine;

namespace stage {

// Decodes the picture at `path` scaled to `size` (an invalid or empty size: its own size).
// A null image when the file is missing or cannot be decoded. Pictures with transparency come
// back premultiplied, ready to be drawn.
QImage decodeImage(const QString &path, QSize size);

// Thread-safe: decodes run on workers, lookups and inserts take a lock.
class DecodedImageCache
{
public:
    static DecodedImageCache &instance();

    explicit DecodedImageCache(qint64 budgetBytes = 268435456);

    // The picture at `path` decoded at `size`, from the cache when it holds one for the file as
    // it is now (its size and modification time are part of the key), otherwise decoded and
    // kept. A file that cannot be decoded gives a null image and is not kept.
    QImage image(const QString &path, QSize size);
    // Decodes ahead (see image()); true when the picture could be decoded.
    bool preload(const QString &path, QSize size) { return !image(path, size).isNull(); }

    void setBudget(qint64 bytes);
    qint64 bytes() const;
    int count() const;
    void clear();

private:
    struct Entry
    {
        QString key;
        QImage image;
        qint64 bytes = 0;
    };
    void _insert(const QString &key, const QImage &image);
    void _shrink(qint64 budget);

    mutable QMutex _mutex;
    qint64 _budget;
    qint64 _bytes = 0;
    std::list<Entry> _entries; // most recently used first
    QHash<QString, std::list<Entry>::iterator> _index;
};

// The image provider "stage": ids made by imageProviderUrl(), requested sizes honoured exactly.
class StageImageProvider : public QQuickAsyncImageProvider
{
public:
    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;
};

// "image://stage/<id>" for a local file URL (a query such as "?v=3" stays part of the id, so a
// new query is a new picture for Qt Quick); every other URL is returned unchanged.
QUrl imageProviderUrl(const QUrl &source);
// The local file behind a provider id; empty for an id that is not one.
QString fileOfImageId(const QString &id);

// Adds the provider "stage" to the engine unless it has one.
void installImageProvider(QQmlEngine &engine);

} // namespace stage

// QML singleton `StageImages`: `StageImages.url(source)` is the URL a view loads a picture by.
// Creating it installs the image provider in the engine that asks (Qt 6.4 calls create() only
// for a type without a default constructor).
class StageImages : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit StageImages(QQmlEngine *engine);
    static StageImages *create(QQmlEngine *engine, QJSEngine *);
    Q_INVOKABLE QUrl url(const QUrl &source) const { return stage::imageProviderUrl(source); }
};

#include "decoded_images.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QQmlEngine>
#include <QRunnable>
#include <QThreadPool>

namespace stage {

namespace {

const QString providerName = QStringLiteral("stage");

// Decodes run on a small pool of their own, so a burst of pictures never blocks other work
// of the global pool.
QThreadPool &decodePool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(2);
        return p;
    }();
    return *pool;
}

// The decode runs apart from the response: Qt may cancel and delete a response while its decode
// still waits in the pool; the result then goes nowhere.
class DecodeJob : public QObject, public QRunnable
{
    Q_OBJECT
public:
    DecodeJob(QString path, QSize size) : _path(std::move(path)), _size(size) {}
    void run() override { emit done(DecodedImageCache::instance().image(_path, _size)); }
signals:
    void done(const QImage &image);

private:
    QString _path;
    QSize _size;
};

class DecodeResponse : public QQuickImageResponse
{
public:
    DecodeResponse(const QString &path, QSize size) : _path(path)
    {
        auto *job = new DecodeJob(path, size);
        connect(job, &DecodeJob::done, this, [this](const QImage &image) {
            _image = image;
            emit finished();
        });
        decodePool().start(job);
    }
    QQuickTextureFactory *textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(_image);
    }
    QString errorString() const override
    {
        return _image.isNull() ? QStringLiteral("cannot decode %1").arg(_path) : QString();
    }

private:
    QString _path;
    QImage _image;
};

} // namespace

QImage decodeImage(const QString &path, QSize size)
{
    QImageReader reader(path);
    const QSize natural = reader.size();
    const bool scaled = size.isValid() && !size.isEmpty() && size != natural;
    // Pictures with 16 bits a channel (common in PNGs from design tools) come as 64-bit images;
    // the reader's smooth scaling is several times slower in that format than in 32 bits, so
    // such a picture is brought to 32 bits first and scaled after.
    const QImage::Format stored = reader.imageFormat(); // Format_Invalid for what is no picture
    const bool wide = scaled && stored > QImage::Format_Invalid && stored < QImage::NImageFormats
                      && QImage::toPixelFormat(stored).bitsPerPixel() == 64;
    if (scaled && !wide)
        reader.setScaledSize(size);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (wide) {
        if (image.depth() == 64)
            image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (image.hasAlphaChannel() && image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    return image;
}

DecodedImageCache &DecodedImageCache::instance()
{
    static DecodedImageCache cache;
    return cache;
}

DecodedImageCache::DecodedImageCache(qint64 budgetBytes) : _budget(budgetBytes) {}

QImage DecodedImageCache::image(const QString &path, QSize size)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    const QString key = QStringLiteral("%1|%2x%3|%4|%5")
                            .arg(info.absoluteFilePath())
                            .arg(size.width())
                            .arg(size.height())
                            .arg(info.size())
                            .arg(info.lastModified().toMSecsSinceEpoch());
    {
        QMutexLocker lock(&_mutex);
        const auto it = _index.constFind(key);
        if (it != _index.constEnd()) {
            _entries.splice(_entries.begin(), _entries, it.value());
            return _entries.front().image;
        }
    }
    QImage decoded = decodeImage(path, size);
    if (!decoded.isNull())
        _insert(key, decoded);
    return decoded;
}

void DecodedImageCache::_insert(const QString &key, const QImage &image)
{
    QMutexLocker lock(&_mutex);
    if (_index.contains(key))
        return; // decoded twice at the same time: the first copy stays
    const qint64 bytes = image.sizeInBytes();
    if (bytes > _budget)
        return;
    _entries.push_front(Entry{key, image, bytes});
    _index.insert(key, _entries.begin());
    _bytes += bytes;
    _shrink(_budget);
}

void DecodedImageCache::_shrink(qint64 budget)
{
    while (_bytes > budget && !_entries.empty()) {
        _bytes -= _entries.back().bytes;
        _index.remove(_entries.back().key);
        _entries.pop_back();
    }
}

void DecodedImageCache::setBudget(qint64 bytes)
{
    QMutexLocker lock(&_mutex);
    _budget = bytes;
    _shrink(_budget);
}

qint64 DecodedImageCache::bytes() const
{
    QMutexLocker lock(&_mutex);
    return _bytes;
}

int DecodedImageCache::count() const
{
    QMutexLocker lock(&_mutex);
    return int(_entries.size());
}

void DecodedImageCache::clear()
{
    QMutexLocker lock(&_mutex);
    _shrink(0);
}

QQuickImageResponse *StageImageProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
    return new DecodeResponse(fileOfImageId(id), requestedSize);
}

QUrl imageProviderUrl(const QUrl &source)
{
    if (!source.isLocalFile())
        return source;
    // Base64url keeps every path (blanks, umlauts, '#', '?') intact through Qt's URL handling.
    const QByteArray id = source.toString(QUrl::FullyEncoded)
                              .toUtf8()
                              .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QUrl(QStringLiteral("image://%1/%2").arg(providerName, QString::fromLatin1(id)));
}

QString fileOfImageId(const QString &id)
{
    const auto decoded = QByteArray::fromBase64Encoding(
        id.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    const QUrl url(QString::fromUtf8(*decoded), QUrl::StrictMode);
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

void installImageProvider(QQmlEngine &engine)
{
    if (!engine.imageProvider(providerName))
        engine.addImageProvider(providerName, new StageImageProvider);
}

} // namespace stage

StageImages::StageImages(QQmlEngine *engine)
{
    if (engine)
        stage::installImageProvider(*engine);
}

StageImages *StageImages::create(QQmlEngine *engine, QJSEngine *)
{
    return new StageImages(engine);
}

#include "decoded_images.moc"

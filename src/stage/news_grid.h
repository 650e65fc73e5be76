#pragma once

// News-grid spots: a script file that assigns a JSON array of articles ("var data = [...];"),
// read into NewsGridItem records and shown one article at a time, each for its own duration.
// The parse and the rotation rule are pure functions; NewsGridFile reads a data file on a
// worker and hands the articles to the views.

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

namespace stage {

struct NewsGridItem
{
    QString headline;
    QString subline;
    QString source;
    QString textmessage;
    // File name relative to the folder of the data file; none when missing or empty.
    std::optional<QString> image;
    // Seconds the article stays, truncated from the file's number; 20 when missing.
    int spotDuration = 20;
};

// The articles of a data file: the JSON array from the first "[" to the last "]". Entries that
// are not objects are skipped. Empty on any failure (no brackets, malformed JSON, not an array,
// a text field or "spotDuration" of the wrong type); never throws. A null value counts as
// missing.
std::vector<NewsGridItem> parseNewsDataJs(const QString &text);

// How long an article with `spotDuration` seconds stays, in milliseconds: 10 s when the
// duration is 0 or negative; capped at what a QTimer can wait.
int newsGridDwellMs(int spotDuration);

// The article after `index` among `count`, wrapping to 0 after the last; 0 when there is none.
int nextNewsGridIndex(int index, int count);

// The picture `name` of an article as a path in `folder`; empty when the name could leave
// the folder (a ".." segment, an absolute path, a drive, a backslash) or is empty.
QString newsGridImagePath(const QString &folder, const QString &name);

// What NewsGridFile hands to QML for one article: headline, subline, source, textmessage,
// image (a local file URL in the data file's folder, or ""), dwellMs.
QVariantMap newsGridItemMap(const NewsGridItem &item, const QString &folder);

// Reads the data file at `path` (UTF-8, malformed sequences replaced), parses it and gives
// the articles as QML maps. Empty when the file cannot be read or holds no article.
QVariantList readNewsGridFile(const QString &path);

} // namespace stage

// The articles of a news-grid data file for QML. Set `source` to the file's local URL (a query
// such as "?v=3" is ignored for reading); the file is read on a worker, then `items` holds the
// articles and `loaded` turns true (also when the file is missing or holds nothing).
class NewsGridFile : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QVariantList items READ items NOTIFY itemsChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)

public:
    explicit NewsGridFile(QObject *parent = nullptr) : QObject(parent) {}

    QUrl source() const { return _source; }
    void setSource(const QUrl &source);
    QVariantList items() const { return _items; }
    bool loaded() const { return _loaded; }

    // The rotation: the article after `index`, and how long article `index` stays.
    Q_INVOKABLE int nextIndex(int index) const { return stage::nextNewsGridIndex(index, int(_items.size())); }
    Q_INVOKABLE int dwellMs(int index) const;

signals:
    void sourceChanged();
    void itemsChanged();
    void loadedChanged();

private:
    void _finish(QVariantList items);

    QUrl _source;
    QVariantList _items;
    bool _loaded = false;
    // The read in flight; replaced (and its answer dropped) when the source changes.
    std::unique_ptr<QFutureWatcher<QVariantList>> _reading;
};

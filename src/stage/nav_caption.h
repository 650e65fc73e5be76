#pragma once

// The captions of navigation sectors: one process-wide cache from page path to the page's
// label (or none), filled by reading and parsing a page on a worker; and `NavCaption`, the
// QML face of it that NavButton.qml draws from.
//
// The cache has no size limit and is never cleared: a page keeps its first label until the
// process ends. A page that reads is stored, also when it has no caption; a page that cannot
// be read is not, so the next build of the button reads it again. The cache belongs to the
// UI thread.

#include "stage/nav_html.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

class ContentSource;

namespace stage {

// The cached label of `path`; none when the page has none or was not read yet.
std::optional<NavLabel> cachedNavLabel(const QString &path);
// The page at `path` was read (its label, possibly none, is cached).
bool navLabelKnown(const QString &path);

// The label of the page `path` of `source`: from the cache, or read (as UTF-8, malformed
// sequences replaced), parsed on a worker and stored. None without storing when it cannot be
// read. `source` must stay alive until the task ends.
QCoro::Task<std::optional<NavLabel>> fetchNavLabel(const ContentSource &source, QString path);
// The same for a local file, cached under its path.
QCoro::Task<std::optional<NavLabel>> fetchNavLabelFile(QString file);

// The label for QML: null for none, else {align, runs: [{text, fontSize, color, background
// (null when none), bold, italic, underline, fontFamily (mapped by contentFontFamily)}]}.
QVariant navLabelToQml(const std::optional<NavLabel> &label);

// The label as one rich-text paragraph for Qt Quick's Text: one span per run, sizes × `scale`,
// each line feed starts a new line. The page's text is escaped, never read as markup. Empty for none
// or an empty label.
QString navLabelHtml(const std::optional<NavLabel> &label, double scale);

} // namespace stage

// QML: `NavCaption { page: fileUrl; stageScale: s }` gives the caption of a sector's page.
// A cached label is there at once (no empty frame); otherwise `label` is null until the page
// was read. A query on the URL ("?v=3") is not part of the page.
class NavCaption : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(double stageScale READ stageScale WRITE setStageScale NOTIFY stageScaleChanged)
    Q_PROPERTY(QVariant label READ label NOTIFY labelChanged)
    Q_PROPERTY(QString html READ html NOTIFY htmlChanged)
    Q_PROPERTY(QString align READ align NOTIFY labelChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)

public:
    explicit NavCaption(QObject *parent = nullptr) : QObject(parent) {}

    QUrl page() const { return _page; }
    void setPage(const QUrl &page);
    double stageScale() const { return _scale; }
    void setStageScale(double scale);

    QVariant label() const { return navLabelToQml(_label); }
    QString html() const { return navLabelHtml(_label, _scale); }
    QString align() const { return _label ? stage::navAlignName(_label->align) : QStringLiteral("center"); }
    // The page was looked at: read, or found unreadable (then `label` stays null).
    bool loaded() const { return _loaded; }

    // The local file of a page URL (without query); empty when it is no local file.
    static QString pageFile(const QUrl &page);

signals:
    void pageChanged();
    void stageScaleChanged();
    void labelChanged();
    void htmlChanged();
    void loadedChanged();

private:
    QCoro::Task<void> _fetch(QString file, int serial);
    void _setLabel(std::optional<stage::NavLabel> label, bool loaded);

    QUrl _page;
    double _scale = 1;
    std::optional<stage::NavLabel> _label;
    bool _loaded = false;
    int _serial = 0; // the page asked for last; a read for an earlier page is dropped
};

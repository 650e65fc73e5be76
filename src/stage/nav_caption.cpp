#include "nav_caption.h"

#include "library/source.h"
#include "storage/worker_pool.h"

#include <QFile>
#include <QHash>
#include <QVariantList>
#include <QVariantMap>

namespace stage {

namespace {

// Page path → label or none. Used on the UI thread only.
QHash<QString, std::optional<NavLabel>> &labelCache()
{
    static QHash<QString, std::optional<NavLabel>> cache;
    return cache;
}

std::optional<NavLabel> parsePage(const QByteArray &bytes)
{
    return parseNavHtml(QString::fromUtf8(bytes));
}

// Reads and parses a local file; none when it cannot be read, else the label (or none).
std::optional<std::optional<NavLabel>> readPage(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    return parsePage(bytes);
}

// The family of a run for CSS inside a single-quoted value: characters that would end the
// value or the attribute are dropped.
QString cssFamily(const QString &family)
{
    QString out;
    for (QChar c : family)
        if (c != u'\'' && c != u'"' && c != u'\\' && c != u';' && c != u'<' && c != u'>' && c != u'{' && c != u'}')
            out += c;
    return out;
}

} // namespace

std::optional<NavLabel> cachedNavLabel(const QString &path)
{
    const auto found = labelCache().constFind(path);
    return found == labelCache().cend() ? std::nullopt : *found;
}

bool navLabelKnown(const QString &path)
{
    return labelCache().contains(path);
}

QCoro::Task<std::optional<NavLabel>> fetchNavLabel(const ContentSource &source, QString path)
{
    if (const auto found = labelCache().constFind(path); found != labelCache().cend())
        co_return *found;
    QByteArray bytes;
    try {
        QCoro::Task<QByteArray> reading = source.bytes(path);
        bytes = co_await std::move(reading);
    } catch (...) {
        co_return std::nullopt; // not stored: the next build reads the page again
    }
    QCoro::Task<worker_pool::Outcome<std::optional<NavLabel>>> parsing =
        worker_pool::run<std::optional<NavLabel>>([bytes] { return parsePage(bytes); });
    auto outcome = co_await std::move(parsing);
    std::optional<NavLabel> label =
        std::holds_alternative<std::optional<NavLabel>>(outcome) ? std::get<0>(outcome) : parsePage(bytes);
    labelCache().insert(path, label);
    co_return label;
}

QCoro::Task<std::optional<NavLabel>> fetchNavLabelFile(QString file)
{
    if (const auto found = labelCache().constFind(file); found != labelCache().cend())
        co_return *found;
    using Read = std::optional<std::optional<NavLabel>>;
    QCoro::Task<worker_pool::Outcome<Read>> reading = worker_pool::run<Read>([file] { return readPage(file); });
    auto outcome = co_await std::move(reading);
    // A worker that could not start: the page is small, read it here.
    Read read = std::holds_alternative<Read>(outcome) ? std::get<0>(outcome) : readPage(file);
    if (!read)
        co_return std::nullopt;
    labelCache().insert(file, *read);
    co_return *read;
}

QVariant navLabelToQml(const std::optional<NavLabel> &label)
{
    if (!label)
        return QVariant::fromValue(nullptr);
    QVariantList runs;
    for (const NavRun &run : label->runs) {
        runs.append(QVariantMap{
            {QStringLiteral("text"), run.text},
            {QStringLiteral("fontSize"), run.fontSize},
            {QStringLiteral("color"), run.color},
            {QStringLiteral("background"), run.background ? QVariant(*run.background) : QVariant::fromValue(nullptr)},
            {QStringLiteral("bold"), run.bold},
            {QStringLiteral("italic"), run.italic},
            {QStringLiteral("underline"), run.underline},
            {QStringLiteral("fontFamily"), contentFontFamily(run.fontFamily.value_or(QString()))},
        });
    }
    return QVariantMap{{QStringLiteral("align"), navAlignName(label->align)}, {QStringLiteral("runs"), runs}};
}

QString navLabelHtml(const std::optional<NavLabel> &label, double scale)
{
    if (!label || label->isEmpty())
        return {};
    // One block per line: a line feed ends a block, so a justified caption spreads only the
    // lines that wrap, never the last one before a break. pre-wrap keeps the page's blanks
    // (a "&nbsp;" among them) as they are; lines still wrap.
    const QString open =
        QStringLiteral("<p align=\"%1\" style=\"margin: 0; white-space: pre-wrap\">").arg(navAlignName(label->align));
    QString html = open;
    bool lineEmpty = true;
    for (const NavRun &run : label->runs) {
        const QString font =
            QStringLiteral("font-size: %1px; color: %2; font-weight: %3; font-style: %4; font-family: '%5';")
                .arg(qMax(1, qRound(run.fontSize * scale)))
                .arg(run.color.name(), run.bold ? QStringLiteral("700") : QStringLiteral("400"),
                     run.italic ? QStringLiteral("italic") : QStringLiteral("normal"),
                     cssFamily(contentFontFamily(run.fontFamily.value_or(QString()))));
        QString style = font;
        if (run.background)
            style += QStringLiteral(" background-color: %1;").arg(run.background->name());
        if (run.underline)
            style += QStringLiteral(" text-decoration: underline;");
        const QStringList lines = run.text.split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                // An empty line keeps the height of its run's font.
                if (lineEmpty)
                    html += QStringLiteral("<span style=\"%1\">&#160;</span>").arg(font);
                html += QLatin1String("</p>") + open;
                lineEmpty = true;
            }
            if (!lines[i].isEmpty()) {
                html += QStringLiteral("<span style=\"%1\">%2</span>").arg(style, lines[i].toHtmlEscaped());
                lineEmpty = false;
            }
        }
    }
    html += QLatin1String("</p>");
    return html;
}

} // namespace stage

QString NavCaption::pageFile(const QUrl &page)
{
    return page.isLocalFile() ? page.toLocalFile() : QString();
}

void NavCaption::setPage(const QUrl &page)
{
    if (page == _page)
        return;
    _page = page;
    ++_serial;
    emit pageChanged();
    const QString file = pageFile(page);
    if (file.isEmpty()) {
        _setLabel(std::nullopt, true);
    } else if (stage::navLabelKnown(file)) {
        _setLabel(stage::cachedNavLabel(file), true); // at once: no frame without the caption
    } else {
        _setLabel(std::nullopt, false);
        _fetch(file, _serial);
    }
}

void NavCaption::setStageScale(double scale)
{
    if (scale == _scale)
        return;
    _scale = scale;
    emit stageScaleChanged();
    emit htmlChanged();
}

QCoro::Task<void> NavCaption::_fetch(QString file, int serial)
{
    QPointer<NavCaption> self(this);
    QCoro::Task<std::optional<stage::NavLabel>> fetching = stage::fetchNavLabelFile(file);
    std::optional<stage::NavLabel> label = co_await std::move(fetching);
    if (!self || serial != self->_serial)
        co_return;
    self->_setLabel(std::move(label), true);
}

void NavCaption::_setLabel(std::optional<stage::NavLabel> label, bool loaded)
{
    const bool changed = label != _label;
    _label = std::move(label);
    if (changed) {
        emit labelChanged();
        emit htmlChanged();
    }
    if (loaded != _loaded) {
        _loaded = loaded;
        emit loadedChanged();
    }
}

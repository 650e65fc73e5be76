#include "path_safety.h"

#include <QDir>
#include <QStringList>

namespace {

constexpr Qt::CaseSensitivity pathCase =
#ifdef Q_OS_WIN
    Qt::CaseInsensitive;
#else
    Qt::CaseSensitive;
#endif

// Length of the part of an absolute, "/"-separated path that ".." cannot climb over:
// "/" everywhere, "C:/" and "//server/share/" on Windows.
qsizetype rootPrefixLength(const QString &path)
{
#ifdef Q_OS_WIN
    if (path.size() >= 3 && path.at(0).isLetter() && path.at(1) == u':' && path.at(2) == u'/')
        return 3;
    if (path.startsWith(QLatin1String("//"))) {
        const qsizetype serverEnd = path.indexOf(u'/', 2);
        if (serverEnd < 0)
            return path.size();
        const qsizetype shareEnd = path.indexOf(u'/', serverEnd + 1);
        return shareEnd < 0 ? path.size() : shareEnd + 1;
    }
#endif
    return path.startsWith(u'/') ? 1 : 0;
}

// Absolute, normalised form with "/" separators and no trailing separator (except a bare
// root such as "/"). Empty when the path cannot be used.
QString normalise(const QString &path)
{
    if (path.trimmed().isEmpty())
        return {};
    QString p = path;
    // Backslashes are separators here on every platform: a server path "a\..\..\x" must not
    // pass as one odd file name and turn into a climb once something converts it.
    p.replace(u'\\', u'/');
    p = QDir::fromNativeSeparators(QDir::current().absoluteFilePath(p));

    qsizetype prefixLength = rootPrefixLength(p);
    QString prefix = p.left(prefixLength);
    if (!prefix.endsWith(u'/'))
        prefix += u'/';

    QStringList parts;
    const QStringList raw = p.mid(prefixLength).split(u'/', Qt::SkipEmptyParts);
    for (const QString &part : raw) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    return prefix + parts.join(u'/');
}

} // namespace

namespace path_safety {

bool isWithinRoot(const QString &root, const QString &candidate)
{
    const QString r = normalise(root);
    const QString c = normalise(candidate);
    if (r.isEmpty() || c.isEmpty())
        return false;
    if (c.compare(r, pathCase) == 0)
        return true;
    const QString rootWithSeparator = r.endsWith(u'/') ? r : r + u'/';
    return c.startsWith(rootWithSeparator, pathCase);
}

} // namespace path_safety

#pragma once

// What several fuzz targets share: a check that ends the run when a property of a result does
// not hold (a finding like a crash, also in the replay), a scratch folder that lives as long as
// the process, an application object for the code that needs one, and fixed instants so that a
// finding replays the same way.

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <QTime>

#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline void check(bool holds, const char *property)
{
    if (!holds) {
        std::fprintf(stderr, "fuzz: property does not hold: %s\n", property);
        std::abort();
    }
}

// A folder below the system's temporary folder, removed when the process ends normally.
inline QString scratchFolder()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/qiro-fuzz-XXXXXX"));
    check(dir.isValid(), "the scratch folder can be made");
    return dir.path();
}

inline void ensureApplication()
{
    static int argc = 1;
    static char name[] = "qiro-fuzz";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv); // lives until the process ends
}

// An ordinary Wednesday noon and the night of a daylight-saving change (in a zone that has one).
inline const QDateTime &ordinaryNoon()
{
    static const QDateTime t(QDate(2026, 3, 11), QTime(12, 0), Qt::LocalTime);
    return t;
}
inline const QDateTime &clockChangeNight()
{
    static const QDateTime t(QDate(2026, 3, 29), QTime(2, 30), Qt::LocalTime);
    return t;
}

} // namespace fuzz

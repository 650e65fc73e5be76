#include "shipped_fonts.h"

#include "storage/debug_log.h"

#include <QDirIterator>
#include <QFontDatabase>
#include <QSet>

namespace shipped_fonts {

QStringList load()
{
    QSet<QString> families;
    QDirIterator it(QStringLiteral(":/fonts"), {QStringLiteral("*.ttf")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const int id = QFontDatabase::addApplicationFont(path);
        if (id < 0) {
            dlog(QStringLiteral("boot"), QStringLiteral("Font not loaded: %1").arg(path));
            continue;
        }
        for (const QString &f : QFontDatabase::applicationFontFamilies(id))
            families.insert(f);
    }
    QStringList list(families.begin(), families.end());
    list.sort();
    return list;
}

} // namespace shipped_fonts

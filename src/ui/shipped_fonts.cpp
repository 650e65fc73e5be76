#include "shipped_fonts.h"

#include "storage/debug_log.h"

#include <QDirIterator>
#include <QFontDatabase>
#include <QResource>
#include <QSet>

namespace shipped_fonts {

QStringList load()
{
    QSet<QString> families;
    QDirIterator it(QStringLiteral(":/fonts"), {QStringLiteral("*.ttf")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // An uncompressed resource lies in the binary's read-only data: the font database
        // keeps the bytes where they are instead of a copy on the heap.
        const QResource resource(path);
        const int id = resource.compressionAlgorithm() == QResource::NoCompression && resource.data()
                           ? QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
                                 reinterpret_cast<const char *>(resource.data()), resource.size()))
                           : QFontDatabase::addApplicationFont(path);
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

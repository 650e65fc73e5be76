// Fuzz target: a news-grid data file ("var data = [...];"). The text is read into articles, and
// each article into what the views get: a picture path that never leaves the data file's folder
// and a dwell time that a timer can wait. A crash, a hang or a broken property is a finding.

#include "fuzz_support.h"

#include "stage/news_grid.h"
#include "storage/path_safety.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString folder = QStringLiteral("/srv/qiro/content/Nachrichten");
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::vector<stage::NewsGridItem> items = stage::parseNewsDataJs(text);
    const int count = int(items.size());
    for (int i = 0; i < count; ++i) {
        const stage::NewsGridItem &item = items[size_t(i)];
        fuzz::check(stage::newsGridDwellMs(item.spotDuration) > 0, "an article stays for some time");
        const int next = stage::nextNewsGridIndex(i, count);
        fuzz::check(next >= 0 && next < count, "the next article is one of the list");
        if (item.image) {
            const QString path = stage::newsGridImagePath(folder, *item.image);
            fuzz::check(path.isEmpty() || path_safety::isWithinRoot(folder, path),
                        "an article's picture lies in the data file's folder");
        }
        (void)stage::newsGridItemMap(item, folder);
    }
    // The picture rule on its own, with the whole text as a name.
    const QString path = stage::newsGridImagePath(folder, text);
    fuzz::check(path.isEmpty() || path_safety::isWithinRoot(folder, path), "a picture lies in the folder");
    return 0;
}

// Fuzz target: a navigation page (HTML as the server's editor writes it). The page is read as a
// caption, its text through the entity decoder and each run's font through the family mapping,
// and its script searched for navigation calls as the library builder does. A crash, a hang or
// an exception is a finding.

#include "fuzz_support.h"

#include "library/library_builder.h"
#include "stage/nav_html.h"

#include <QRegularExpression>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString html = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    if (const std::optional<stage::NavLabel> label = stage::parseNavHtml(html)) {
        fuzz::check(!label->isEmpty(), "a caption that is given has visible text");
        (void)stage::navAlignName(label->align);
        for (const stage::NavRun &run : label->runs) {
            if (run.fontFamily)
                fuzz::check(!stage::contentFontFamily(*run.fontFamily).isEmpty(), "a drawable font family");
        }
    }
    (void)stage::decodeHtmlEntities(html);

    QRegularExpressionMatchIterator calls = library_builder::loadPlaylistRe().globalMatch(html);
    while (calls.hasNext())
        (void)calls.next().capturedTexts();
    return 0;
}

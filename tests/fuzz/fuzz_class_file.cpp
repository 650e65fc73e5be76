// Fuzz target: a bundle's ".class" file. The bytes go through the reader as a whole and through
// its steps one by one (text decoding, declaration stripping, the two XML documents); the
// metadata then decides the bundle's kind and pages as the library builder does for a fixed
// listing of files. A ClassFileError is a correct outcome of the steps; a crash, a hang or
// another exception is a finding.

#include "fuzz_support.h"

#include "library/class_reader.h"
#include "library/library_builder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace {

void useMeta(const std::optional<SpotMeta> &meta)
{
    // A listing of every kind of file a bundle holds, so each branch of the decision is open.
    static const QStringList files{QStringLiteral("Preisliste.xps"), QStringLiteral("Preisliste_1.png"),
                                   QStringLiteral("Preisliste_2.png"), QStringLiteral("preview.png"),
                                   QStringLiteral("film.mp4"), QStringLiteral("index.html"),
                                   QStringLiteral("spot.class")};
    static const QStringList images{QStringLiteral("Preisliste_1.png"), QStringLiteral("Preisliste_2.png"),
                                    QStringLiteral("preview.png")};
    (void)library_builder::resolveType(files, meta);
    (void)library_builder::pickXps(files, meta);
    (void)library_builder::xpsPages(files, images, QStringLiteral("preview.png"), meta);
    if (!meta)
        return;
    for (const QString &name : meta->fileNameList)
        (void)library_builder::pageNumber(name);
    (void)class_reader::normalizeDate(meta->startDate);
    (void)class_reader::normalizeDate(meta->endDate);
}

// The reader's steps one by one must come to what the reader as a whole says.
void readInSteps(const QByteArray &bytes, const std::optional<SpotMeta> &meta)
{
    try {
        const QString text = class_reader::stripXmlDecl(class_reader::readTextRobust(bytes));
        const SerialisationObject object = class_reader::parseSerialisationObject(text);
        const SpotType type = class_reader::mapSpotType(object.typeName);
        if (!meta)
            return;
        fuzz::check(meta->type == type, "the reader's spot type is that of the type name");
        if (object.innerRoot) {
            fuzz::check(meta->durationSec == class_reader::hmsSeconds(object.innerRoot, "Duration"),
                        "the reader's duration is that of the Duration element");
            fuzz::check(meta->durationPerPageSec == class_reader::hmsSeconds(object.innerRoot, "DurationPerPage"),
                        "the reader's page duration is that of the DurationPerPage element");
        }
    } catch (const ClassFileError &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<SpotMeta> meta = class_reader::readClassBytes(bytes);
    useMeta(meta);
    readInSteps(bytes, meta);
    return 0;
}

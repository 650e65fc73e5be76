// Fuzz target: a ZIP archive from outside. The bytes are written as an archive file into a
// scratch folder; the reader lists and inflates every entry (with a password, so encrypted
// entries are tried too), and when that stays below a bound both unpackers run on it: the update
// slot's extractor and the bundle unpack. Afterwards nothing may lie in the scratch folder
// outside the two target folders but the archive itself. A PlayerError is a correct outcome; a
// crash, a hang, another exception or a file outside its target is a finding.

#include "fuzz_support.h"

#include "storage/path_safety.h"
#include "storage/zip_archive.h"
#include "sync/downloads.h"
#include "update/update_slots.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

// What the reader may inflate before the unpackers get the archive: the slot extractor has no
// bound of its own, and a fuzz run must stay fast and small.
constexpr qint64 inflateBound = qint64(16) << 20;
const QString password = QStringLiteral("fuzz");

struct BoundPassed
{
};

// True when every entry could be listed and the entries inflate to at most inflateBound.
bool readStaysBounded(const QString &archive)
{
    try {
        zip_archive::ZipReader reader(archive);
        reader.setPassword(password);
        qint64 total = 0;
        for (const zip_archive::EntryInfo &entry : reader.entries()) {
            try {
                reader.readEntry(entry.index, [&total](const char *, qint64 size) {
                    total += size;
                    if (total > inflateBound)
                        throw BoundPassed{};
                });
            } catch (const zip_archive::ZipError &) {
            }
        }
        return true;
    } catch (const zip_archive::ZipError &) {
        return false;
    } catch (const BoundPassed &) {
        return false;
    }
}

void checkNothingOutside(const QString &work, const QString &archive, const QStringList &targets)
{
    QDirIterator it(fuzz::scratchFolder(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path == archive || path == work || path == QFileInfo(work).absolutePath())
            continue;
        bool inside = false;
        for (const QString &target : targets)
            inside = inside || path_safety::isWithinRoot(target, path);
        fuzz::check(inside, "an unpacked file lies inside its target folder");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Nested two deep, so a name that climbs one or two folders still lands in the scratch folder.
    const QString work = fuzz::scratchFolder() + QStringLiteral("/zip/work");
    const QString archive = work + QStringLiteral("/in.zip");
    const QString slot = work + QStringLiteral("/slot");
    const QString bundle = work + QStringLiteral("/bundle");
    fuzz::check(QDir().mkpath(work), "the scratch folder can be made");
    {
        QFile file(archive);
        fuzz::check(file.open(QIODevice::WriteOnly | QIODevice::Truncate)
                        && file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size),
                    "the archive can be written");
    }

    if (readStaysBounded(archive)) {
        try {
            const update_slots::ExtractResult result = update_slots::extractArchive(archive, slot);
            fuzz::check(result.files >= 0, "a count of files");
        } catch (const PlayerError &) {
        }
        try {
            UnpackLimits limits;
            limits.maxBytes = inflateBound;
            limits.reserveBytes = 0;
            extractXapSync(archive, bundle, password, limits);
        } catch (const PlayerError &) {
        }
        checkNothingOutside(work, archive, {slot, bundle});
    }

    QDir(slot).removeRecursively();
    QDir(bundle).removeRecursively();
    return 0;
}

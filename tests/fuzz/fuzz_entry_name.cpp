// Fuzz target: the containment check that every unpack applies to an archive entry's name. The
// input is taken as an entry name below a fixed target folder, with "\" and "/" as separators
// alike. Whether the name stays inside must agree with Qt's own path cleaning of the same name,
// in both directions. A crash or a disagreement is a finding.

#include "fuzz_support.h"

#include "storage/path_safety.h"

#include <QDir>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString root = QStringLiteral("/srv/qiro/slot");
    const QString name = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString candidate = root + u'/' + name;

    const QString cleaned = QDir::cleanPath(QString(candidate).replace(u'\\', u'/'));
    const bool cleanedInside = cleaned == root || cleaned.startsWith(root + u'/');
    fuzz::check(path_safety::isWithinRoot(root, candidate) == cleanedInside,
                "the containment check agrees with the cleaned path");
    fuzz::check(path_safety::isWithinRoot(root, root + u'\\' + QString(name).replace(u'/', u'\\'))
                    == path_safety::isWithinRoot(root, candidate),
                "both separators count alike");
    return 0;
}

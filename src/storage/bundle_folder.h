#pragma once

#include <QString>

// Names the sync reserves inside an unpacked bundle folder: the marker of a whole unpack
// (written last, holding the archive's MD5) and the staging folder the entries are written to
// first. They are bookkeeping, never content: the library builder passes over them.
namespace bundle_folder {

inline const QString unpackedMarker = QStringLiteral(".qiro-unpacked");
inline const QString stagingFolder = QStringLiteral(".qiro-unpacking");

inline bool isBookkeeping(const QString &name)
{
    return name == unpackedMarker || name == stagingFolder;
}

} // namespace bundle_folder

#pragma once

#include <QString>

// Containment test for paths that come from outside (the server, an archive, an HTTP request).
// Every write, delete or serve of such a path checks it against its root first.
namespace path_safety {

// True when `candidate` is `root` itself or lies inside it.
//
// Both paths are made absolute (relative ones against the process's working folder) and
// normalised: "\" and "/" both count as separators on every platform, "." and ".." are
// collapsed (".." never climbs above the file-system root), repeated and trailing separators
// are dropped. Containment is component-wise, so "data2" is not inside "data". Names compare
// case-insensitively on Windows and case-sensitively elsewhere. Nothing is decoded: "%2e%2e"
// is a literal name. An empty path is unusable and reported as outside. Never touches the disk.
bool isWithinRoot(const QString &root, const QString &candidate);

} // namespace path_safety

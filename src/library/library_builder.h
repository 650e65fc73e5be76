#pragma once

// Turns a screen's data root into a Library: an index of the playlists, of every content
// bundle (what it plays, for how long, how it is fitted) and of the navigation pages. All
// listing and metadata parsing happens here, once per load, so playback never lists folders.

#include "library/class_reader.h"
#include "library/model.h"
#include "library/source.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace library_builder {

// Builds the manifest of `source`'s root on a worker thread while the caller's event loop
// keeps running; when the worker cannot deliver, it traces that ("lib") and builds on the
// calling thread. Content problems only make the library smaller; only an error while
// listing an existing "playlists", "content" or "content/Navigation" folder fails the build
// (ContentFileError).
QCoro::Task<Library> buildLibrary(LocalSource source);

// The manifest {"canvas", "startPlaylist", "playlists", "bundles", "nav"} of a data root.
// Synchronous file reading, no shared state: safe on any thread.
Json buildManifest(const QString &root);

// The bundle entry of one content bundle folder; none when it holds no files.
std::optional<Json> scanBundle(const QString &folder, const QString &bundle);

// Extension from the last "." on, lowercased; empty without a ".".
QString extensionOf(const QString &name);
bool isImage(const QString &name);   // .png .jpg .jpeg
bool isVideo(const QString &name);   // .mp4 .webm .m4v .mov .wmv .avi .mkv
bool isPreview(const QString &name); // "preview." or "thumbnail…"

SpotType resolveType(const QStringList &files, const std::optional<SpotMeta> &meta);
std::optional<QString> pickXps(const QStringList &files, const std::optional<SpotMeta> &meta);
// The rendered pages of a document bundle ("<document>_<n>.png"), numerically ordered; a
// preview image stands in for page 1.
QStringList xpsPages(const QStringList &files, const QStringList &images,
                      const std::optional<QString> &preview, const std::optional<SpotMeta> &meta);
qint64 pageNumber(const QString &name);

// "_(\d+)\.(png|jpe?g)$", case-insensitive: a rendered page image, page number in group 1.
const QRegularExpression &numberedPageRe();
// A navigation call in a page's script: target, optional flyback seconds, optional idle playlist.
const QRegularExpression &loadPlaylistRe();

} // namespace library_builder

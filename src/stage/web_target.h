#pragma once

// What a web spot opens: a page from the internet (the bundle's page URL, http or https only)
// or a bundle's own page, served by the data root's loopback web bundle server. And where the
// browser keeps the profile of a data root.

#include "library/source.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace stage {

// The page to open for a spot with `webUrl` / `entry` played from `source`, or none:
// - a non-empty `webUrl` decides alone: its URL when the scheme is http or https, else none
//   (the entry is then not considered);
// - otherwise an entry opens "<bundle server base URL>/<entry>" (the server of the source's
//   root, started on first use on the port it had in the last run when that port is free, so
//   a page keeps its origin and with it its local storage); none when the server cannot listen;
// - otherwise none.
std::optional<QUrl> webTarget(const std::optional<QString> &webUrl, const std::optional<QString> &entry,
                              const LocalSource &source);

// The browser profile folder of a data root: "_webprofile" directly in it.
QString webProfileDir(const LocalSource &source);

// The bundle server port written down for the source's root (in its profile folder), 0 for none.
quint16 rememberedBundlePort(const LocalSource &source);

} // namespace stage

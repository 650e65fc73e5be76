#pragma once

// The loaded content library and the playlist document model: which spots each region
// plays, which ad-hoc spots are due at a moment, and when that selection changes next.
//
// A playlist document is the JSON form of the server's playlist XML. Where a key holds "a
// list", one object in its place counts as a list of one and members that are not objects are
// dropped. A value of the wrong kind where an object is expected (text under "Head" or
// "Body") makes the selection fail with a ContentError that the navigation shows.

#include "library/play_event.h"
#include "library/source.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

// One spot item of a playlist as the playlist writes it: the content bundle it plays and the
// item's own settings (each none when the item has no such key, so the bundle's applies). A spot
// of an ad-hoc block also carries the ids its proof of play reports; a spot of a regular
// sequence never does. What the bundle says (kind, files, durations, schedule) is read where
// the spot is shown, against the library's manifest.
struct Spot
{
    QString source;                  // "Source" as text
    std::optional<QString> transIn;  // "TransIn"
    std::optional<QString> fill;     // "fill", "alignH", "alignV" and their "…Fullscreen" forms
    std::optional<QString> alignH;
    std::optional<QString> alignV;
    std::optional<QString> fillFullscreen;
    std::optional<QString> alignHFullscreen;
    std::optional<QString> alignVFullscreen;
    std::optional<AdHocEventInfo> adHoc;

    // The spot of a playlist's spot item; a key that is missing or null is none, any other value
    // counts by its text form (model::asText). No ad-hoc ids.
    static Spot fromJson(const Json &item);

    bool operator==(const Spot &) const = default;
};

using SpotList = std::vector<Spot>;
// Region id → spots, in document order.
using RegionSpots = std::map<QString, SpotList>;

// One parsed ad-hoc block. Active at t when both times are set and canStart ≤ t ≤ needStart.
struct AdHocInsert
{
    std::optional<QDateTime> canStart;
    std::optional<QDateTime> needStart;
    SpotList spots;

    bool isActive(const QDateTime &now) const;
};

// A colour written "#RRGGBB" (opaque) or "#AARRGGBB".
struct ColorArgb
{
    quint8 alpha = 0;
    quint8 red = 0;
    quint8 green = 0;
    quint8 blue = 0;

    // 0xAARRGGBB, the layout QColor::fromRgba expects.
    quint32 argb() const { return quint32(alpha) << 24 | quint32(red) << 16 | quint32(green) << 8 | blue; }
    bool operator==(const ColorArgb &) const = default;
};

// The content library of one screen data root: the manifest built by library_builder and the
// playlist documents read on demand. Copies share one playlist cache. UI thread only.
class Library
{
public:
    Library(LocalSource source, Json manifest);

    const LocalSource &source() const;
    const Json &manifest() const;
    // Playlist name → parsed document, filled by playlist(). A cached document never changes.
    const std::map<QString, std::shared_ptr<const Json>> &playlistCache() const;

    // The manifest's "startPlaylist", empty when missing.
    QString startPlaylist() const;
    // Playlist name → file name in "/playlists"; an empty object when missing.
    Json playlists() const;
    // Navigation sector id → {"target", "flyback", "idle"}; an empty object when missing.
    Json nav() const;
    // The design canvas; 3840 × 2160 when the manifest has none.
    double canvasW() const;
    double canvasH() const;
    bool hasPlaylist(const QString &name) const;
    // The bundle entry of a content bundle (a spot's "Source"), or nullptr.
    const Json *bundle(const QString &name) const;

    static QString navHtmlPath(const QString &id);
    static QString screenPath(const QString &file);

    // The parsed playlist document, cached under `name`. Fails with "Playlist unbekannt: "
    // + name for an unknown name. When the file is gone, the newest file with the same
    // stable suffix (the name after its GUID prefix) is read instead. Failures are not cached.
    // Reading, parsing and copying the document run on a worker; the caller's thread only
    // waits in its event loop.
    QCoro::Task<Json> playlist(QString name);

private:
    struct State;
    std::shared_ptr<State> _s;
};

namespace model {

// The part of a playlist file name after its GUID prefix; none without such a prefix or when
// nothing follows it. The sync names playlist files this way and may change the GUID.
std::optional<QString> stablePlaylistSuffix(const QString &name);

// A list of the objects in `value`: its object members, or the object itself as a list of one.
std::vector<Json> asMapList(const Json &value);

// The text form of a JSON value: text as it is, anything else as written in JSON, null as "".
QString asText(const Json &value);

// The first layout of "Head" → "Switch" → "Layouts", or none.
std::optional<Json> layoutOf(const Json &playlist);

// Region id → spot items of the "Body" → "Exclusives" → "Pars" → "Sequenzen" walk. A sequence
// without "Region" takes its first spot item's "Region".
RegionSpots contentByRegion(const Json &playlist);

// Region id (the sequence's "Region" only) → its parsed ad-hoc blocks.
std::map<QString, std::vector<AdHocInsert>> adHocByRegion(const Json &playlist);

// An ad-hoc block's spots (each its entry's "Xap", with the ad-hoc ids: the entry's "Id" as
// content id, the block's "AdHocContainerId" as container id, the container's "Id" as block id
// and the Xap's "FileSource" as spot id, each play_event::guidOrZero of its text form) and its
// two times; none when it has neither spots nor a start time.
std::optional<AdHocInsert> parseAdHoc(const Json &block);

// The block's "Year"/"Month"/"Day" with the time of day under `key` as local time; values out
// of range carry over (hour 24 is midnight of the next day). None without a full date.
std::optional<QDateTime> adHocDateTime(const Json &block, const char *key);

// A number's integer part, or a text parsed as a decimal integer; none otherwise.
std::optional<qint64> asInt(const Json &value);

// Appends the ad-hoc spots active at `now` to their regions' lists.
void mergeActiveAdHoc(RegionSpots &content, const Json &playlist, const QDateTime &now);

// The spots of all inserts active at `now`, in list order.
SpotList activeAdHocSpots(const std::vector<AdHocInsert> &inserts, const QDateTime &now);

// The earliest canStart or needStart strictly after `now`.
std::optional<QDateTime> nextAdHocBoundary(const std::vector<AdHocInsert> &inserts, const QDateTime &now);

// True when the region's "Sound" is true or the text "true" in any case.
bool sectorSoundOn(const Json &region);

// "#RRGGBB" (opaque) or "#AARRGGBB"; none for an empty or non-hexadecimal text.
std::optional<ColorArgb> qztColor(const QString &text);

} // namespace model

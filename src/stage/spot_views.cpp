/*
 * Turns a region's spot list into the views it shows. For each spot it looks up the bundle in the
 * library and drops the spot when the bundle is missing, is not an object, is not scheduled at
 * now, or lacks what its type needs. Otherwise it fills a SpotView with its kind, timing, fade-in,
 * fit and alignment. The bundle's "type" picks the kind: video, news as a ticker, html as a clock,
 * news grid or web page by htmlKind, and anything else as pages of pictures. Fit and alignment
 * take the spot's own setting first, then the bundle's; viewsMove and viewListSignature read the
 * finished list.
 */
#include "spot_views.h"

#include "library/schedule.h"

#include <algorithm>
#include <QRegularExpression>

#include <limits>

namespace stage {

namespace {

// The member `key` of an object, or null.
const Json &member(const Json &object, const char *key)
{
    // The static null lets a missing member be returned by reference, because it outlives every
    // call.
    static const Json none;
    if (!object.is_object())
        return none;
    const auto it = object.find(key);
    return it == object.end() ? none : *it;
}

// A non-empty text member, or none.
std::optional<QString> nonEmptyText(const Json &object, const char *key)
{
    const Json &value = member(object, key);
    // Any non-string value, numbers included, counts as absent here.
    if (!value.is_string() || value.get_ref<const std::string &>().empty())
        return std::nullopt;
    return QString::fromStdString(value.get_ref<const std::string &>());
}

// A member that may be missing, passed on as an optional text for the fit and alignment rules.
std::optional<QString> optionalText(const Json &object, const char *key)
{
    const Json &value = member(object, key);
    // Only a missing or null member is none, and any other value is present however asText renders
    // it.
    if (value.is_null())
        return std::nullopt;
    return model::asText(value);
}

// A fit or alignment setting: the spot item's own when it has one, else its bundle's (where the
// library builder puts the values of the bundle's description).
std::optional<QString> setting(const std::optional<QString> &own, const Json &bundle, const char *key)
{
    // A present own value wins even when it is empty, and the bundle is read only when the spot
    // has no value.
    if (own)
        return own;
    return optionalText(bundle, key);
}

int horizontal(const std::optional<QString> &text)
{
    // Missing or unknown text, "center" included, gives 0, the centre.
    const QString t = text.value_or(QString()).trimmed().toLower();
    if (t == QLatin1String("left"))
        return -1;
    if (t == QLatin1String("right"))
        return 1;
    return 0;
}

int vertical(const std::optional<QString> &text)
{
    const QString t = text.value_or(QString()).trimmed().toLower();
    if (t == QLatin1String("top"))
        return -1;
    if (t == QLatin1String("bottom"))
        return 1;
    return 0;
}

// A whole number of seconds that an int counter of milliseconds can hold: 1 … 2147483, else none.
std::optional<int> positiveSeconds(const Json &value)
{
    const auto n = model::asInt(value);
    // The cap is INT_MAX / 1000 = 2147483, so seconds × 1000 still fits an int; zero and negative
    // counts give none.
    if (!n || *n < 1 || *n > std::numeric_limits<int>::max() / 1000)
        return std::nullopt;
    return int(*n);
}

} // namespace

FitMode boxFitFromFill(const std::optional<QString> &text)
{
    const QString t = text.value_or(QString()).trimmed().toLower();
    // Matching happens after trimming and lowercasing, so " UniformToFill " and "3" both give
    // cover.
    if (t == QLatin1String("none") || t == QLatin1String("0"))
        return FitMode::none;
    if (t == QLatin1String("stretch") || t == QLatin1String("1"))
        return FitMode::contain;
    if (t == QLatin1String("fill") || t == QLatin1String("2"))
        return FitMode::fill;
    if (t == QLatin1String("uniformtofill") || t == QLatin1String("3"))
        return FitMode::cover;
    if (t == QLatin1String("parentwidth") || t == QLatin1String("4"))
        return FitMode::fitWidth;
    if (t == QLatin1String("parentheight") || t == QLatin1String("5"))
        return FitMode::fitHeight;
    // An empty, missing or unknown value falls back to contain, the same as "stretch".
    return FitMode::contain;
}

std::optional<std::chrono::milliseconds> parseTransDuration(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    // The pattern is static, so it is compiled once. The anchors require the whole text to match,
    // so "fadein2sx" gives none, while "FadeOut3s" gives 3000 ms.
    static const QRegularExpression re(QStringLiteral("^fade(?:in|out)([0-9]+)s$"));
    const QRegularExpressionMatch m = re.match(text->trimmed().toLower());
    if (!m.hasMatch())
        return std::nullopt;
    // A count of seconds too large for a timer (or for 64 bits) is no transition at all.
    bool ok = false;
    const qint64 seconds = m.captured(1).toLongLong(&ok, 10);
    if (!ok || seconds > std::numeric_limits<int>::max() / 1000)
        return std::nullopt;
    // A count of 0 is accepted and yields a zero-length fade.
    return std::chrono::seconds(seconds);
}

bool viewsMove(const std::vector<SpotView> &views)
{
    // Two or more views always take turns, whatever their kinds.
    if (views.size() > 1)
        return true;
    return std::any_of(views.begin(), views.end(), [](const SpotView &view) {
        // With one view or none, only a moving kind or a picture spot with several pages counts,
        // and an empty list gives false.
        return view.kind == SpotKind::video || view.kind == SpotKind::ticker || view.kind == SpotKind::clock
               || (view.kind == SpotKind::img && view.pages.size() > 1);
    });
}

QString kindName(SpotKind kind)
{
    switch (kind) {
    case SpotKind::img:
        return QStringLiteral("img");
    case SpotKind::video:
        return QStringLiteral("video");
    case SpotKind::ticker:
        return QStringLiteral("ticker");
    case SpotKind::clock:
        return QStringLiteral("clock");
    case SpotKind::newsgrid:
        return QStringLiteral("newsgrid");
    case SpotKind::web:
        return QStringLiteral("web");
    }
    // This is reached only for a value outside the enumerators, and it gives an empty name.
    return {};
}

QString viewListSignature(const std::vector<SpotView> &views)
{
    QStringList parts;
    parts.reserve(qsizetype(views.size()));
    for (const SpotView &view : views)
        parts << kindName(view.kind) + u':' + view.source;
    return parts.join(u',');
}

std::vector<SpotView> spotViews(const Library &library, const SpotList &spots, const QDateTime &now)
{
    std::vector<SpotView> views;
    for (const Spot &spot : spots) {
        const QString &source = spot.source;
        const Json *found = library.bundle(source);
        // Skipping a spot keeps the remaining spots in their order.
        if (!found || !found->is_object())
            continue;
        const Json &bundle = *found;
        if (!schedule::isScheduleActive(member(bundle, "schedule"), now))
            continue;

        SpotView view;
        view.source = source;
        // An absent, non-positive or too large duration becomes 10 s.
        view.durationSec = positiveSeconds(member(bundle, "durationSec")).value_or(10);
        // A missing type reads as an image bundle, and an unknown type also ends in the picture
        // branch below.
        const QString type = member(bundle, "type").is_null() ? QStringLiteral("image") : model::asText(member(bundle, "type"));
        // The fade-in comes only from the spot item, never from the bundle, and without a valid
        // fadein/fadeout text it is 240 ms.
        view.transIn = parseTransDuration(spot.transIn).value_or(std::chrono::milliseconds(240));
        // These settings are worked out for every type, but only video uses fit, and only pictures
        // use alignment and the fullscreen settings.
        const FitMode fit = boxFitFromFill(setting(spot.fill, bundle, "fill"));
        const Alignment align{horizontal(setting(spot.alignH, bundle, "alignH")),
                              vertical(setting(spot.alignV, bundle, "alignV"))};
        const FitMode fitFullscreen = boxFitFromFill(setting(spot.fillFullscreen, bundle, "fillFullscreen"));
        const Alignment alignFullscreen{horizontal(setting(spot.alignHFullscreen, bundle, "alignHFullscreen")),
                                        vertical(setting(spot.alignVFullscreen, bundle, "alignVFullscreen"))};
        view.adHoc = spot.adHoc;

        if (type == QLatin1String("video")) {
            view.entry = nonEmptyText(bundle, "entry");
            if (!view.entry)
                continue;
            view.kind = SpotKind::video;
            const Json &autoLoop = member(bundle, "autoLoop");
            // Looping is on unless autoLoop is exactly false, whereas for pictures below it is off
            // unless autoLoop is exactly true.
            view.loop = !(autoLoop.is_boolean() && !autoLoop.get<bool>());
            const Json &playFull = member(bundle, "playFull");
            view.playFull = playFull.is_boolean() && playFull.get<bool>();
            view.startFrame = nonEmptyText(bundle, "startFrame");
            view.fit = fit;
        } else if (type == QLatin1String("news")) {
            view.newsClass = nonEmptyText(bundle, "newsClass");
            if (!view.newsClass)
                continue;
            view.kind = SpotKind::ticker;
        } else if (type == QLatin1String("html")) {
            const QString htmlKind = model::asText(member(bundle, "htmlKind"));
            if (htmlKind == QLatin1String("clock")) {
                view.kind = SpotKind::clock;
                // A clock keeps the default black unless clockColor parses, and the parsed colour
                // is carried over through its ARGB value.
                if (const auto color = model::qztColor(model::asText(member(bundle, "clockColor"))))
                    view.background = QColor::fromRgba(color->argb());
            } else if (htmlKind == QLatin1String("newsgrid")) {
                view.dataJs = nonEmptyText(bundle, "dataJs");
                if (!view.dataJs)
                    continue;
                view.kind = SpotKind::newsgrid;
            } else {
                view.entry = nonEmptyText(bundle, "entry");
                view.webUrl = nonEmptyText(bundle, "webUrl");
                // A web view needs a local entry or an address, and either one alone is enough.
                if (!view.entry && !view.webUrl)
                    continue;
                view.kind = SpotKind::web;
            }
        } else {
            const Json &pages = member(bundle, "pages");
            // Non-string pages are skipped, so a bundle whose pages are all non-strings is dropped
            // by the check below.
            if (pages.is_array())
                for (const Json &page : pages)
                    if (page.is_string())
                        view.pages << model::asText(page);
            if (view.pages.isEmpty())
                continue;
            view.kind = SpotKind::img;
            // Without its own valid per-page time, each page lasts the whole spot duration.
            view.perPageSec = positiveSeconds(member(bundle, "durationPerPageSec")).value_or(view.durationSec);
            const Json &autoLoop = member(bundle, "autoLoop");
            view.loop = autoLoop.is_boolean() && autoLoop.get<bool>();
            view.fit = fit;
            view.align = align;
            view.fitFullscreen = fitFullscreen;
            view.alignFullscreen = alignFullscreen;
        }
        views.push_back(std::move(view));
    }
    return views;
}

} // namespace stage

#pragma once

// A playlist document read once into what the stage shows: the layout's colour and background,
// its regions in drawing order with their boxes and settings, every sequence's spots and ad-hoc
// blocks, and the views each region plays at a moment. Made once per navigation; warm-up,
// region rebuilds, the layout log, the schedule timer and the views' models read it instead of
// walking the document again. Pure values, no clock or file access.

#include "library/model.h"
#include "stage/spot_views.h"

#include <QDateTime>
#include <QRectF>
#include <QUrl>
#include <QString>

#include <cstddef>
#include <map>
#include <optional>
#include <vector>

namespace stage {

// One region of the layout ("Regionen").
struct PageRegion
{
    QString id;                      // "Id" as text
    QString name;                    // "SektorName", trimmed
    QRectF rect;                     // "Left", "Top", "Width", "Height" (missing = 0), canvas units
    double zIndex = 0;               // "ZIndex", missing = 0
    std::optional<ColorArgb> color;  // "HintergrundFarbe"
    QString backgroundFile;          // "HintergrundImage" (a file in "Screens"), as written
    bool navSector = false;          // "SektorTyp" is 8
    QString navTarget;               // the navigation entry's "target" for this id; empty when none
    double rotation = 0;             // "Rotation"
    double opacity = 1;              // "Opacity" as written (missing = 1)
    double animation = 0;            // "Animationsnummer"
    bool soundOn = false;            // "Sound" (model::sectorSoundOn)
    // What the region plays at the moment of the last selection: its spots and the ad-hoc spots
    // active then, as views. Empty for a navigation sector.
    std::vector<SpotView> views;
};

// The most regions a page draws: a layout with more shows its first ones (as written) and says
// so in the layout log. Every region costs a view and a sequencer on the UI thread.
inline constexpr std::size_t maxRegions = 500;

struct Page
{
    QString name;
    bool hasLayout = false;
    // How many regions the layout has, also those past maxRegions.
    std::size_t layoutRegionCount = 0;
    std::optional<ColorArgb> layoutColor; // "Backcolor"
    QString backgroundFile;               // "BackgroundFile", as written
    std::vector<PageRegion> regions;      // by "ZIndex", stable; the first maxRegions of the layout
    // Every sequence's spots and ad-hoc blocks by region id, also of ids the layout lacks.
    RegionSpots content;
    std::map<QString, std::vector<AdHocInsert>> adHoc;
    // Set when the body cannot be read (ContentError's text): the page then has a layout but no
    // spots, and the regions play nothing.
    std::optional<QString> contentError;
};

// The page of `document`. A malformed head fails with ContentError; a malformed body is kept as
// `contentError`. The views are selected for `now`.
Page makePage(const Library &library, const QString &name, const Json &document, const QDateTime &now);

// Selects every region's views for `now` again.
void selectViews(Page &page, const Library &library, const QDateTime &now);

// The views of the region's own spots at `now`, without ad-hoc spots.
std::vector<SpotView> regularViews(const Page &page, const Library &library, const QString &regionId,
                                   const QDateTime &now);

// The layout's "Regionen" as objects, sorted by "ZIndex" (missing = 0), stable.
std::vector<Json> sortedRegions(const Json &layout);

// The region's rectangle from "Left", "Top", "Width", "Height" (missing = 0), canvas units.
QRectF regionRect(const Json &region);

// A navigation sector: "SektorTyp" is 8.
bool isNavSector(const Json &region);

// The stage scale: the smaller of the two window-to-canvas ratios (0 for an empty canvas).
double stageScale(double width, double height, double canvasW, double canvasH);

// The lines the layout log writes for a page shown under `name`: "Seite …" with the counts
// of regions, navigation sectors and web and video views (of the regions' own spots), and the
// navigation inventory (none without sectors); for a layout past maxRegions, how many regions
// it has and that only the first are shown. On a page whose body cannot be read, the failure
// line only.
struct LayoutLog
{
    std::optional<QString> capped;    // tag "stage"
    std::optional<QString> page;      // tag "stage"
    std::optional<QString> inventory; // tag "nav"
    std::optional<QString> failure;   // tag "stage"
};
LayoutLog layoutLog(const Page &page, const QString &name);

// The picture of a layout or region background file from the screens folder; none for an empty name.
QUrl screenImage(const Library &library, const QString &file);

} // namespace stage

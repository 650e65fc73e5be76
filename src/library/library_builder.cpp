/*
 * Builds the library manifest, a JSON object, from a content folder. buildLibrary runs
 * buildManifest on the worker pool and runs it again on its own thread when the pool refuses or
 * the work fails. buildManifest indexes playlist JSON files by their EinteilungName, scans each
 * bundle folder with scanBundle, and reads the first loadplaylist call of each navigation page.
 * scanBundle lists a bundle's files, reads its .class file through class_reader, and settles the
 * spot type. It then derives entry, pages, timing, layout and schedule, with every path passed
 * through ScreenLayout::contentPath.
 */
#include "library_builder.h"

#include "storage/bundle_folder.h"
#include "storage/debug_log.h"
#include "storage/json_fields.h"
#include "storage/screen_layout.h"
#include "storage/worker_pool.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <type_traits>

namespace fs = std::filesystem;

namespace library_builder {
namespace {

// Chosen by the platform's path character type: narrow paths go through QFile::encodeName, while
// wide paths take the UTF-16 text directly.
template<typename Path = fs::path>
Path toPath(const QString &s)
{
    if constexpr (std::is_same_v<typename Path::value_type, char>)
        return Path(QFile::encodeName(s).toStdString());
    else
        return Path(s.toStdWString());
}

template<typename Path>
QString fromPath(const Path &p)
{
    if constexpr (std::is_same_v<typename Path::value_type, char>)
        return QFile::decodeName(QByteArray::fromStdString(p.native()));
    else
        return QString::fromStdWString(p.native());
}

// Any error, a missing folder included, reads as "not a folder", so buildManifest silently skips a
// section whose folder is absent.
bool isFolder(const fs::path &p)
{
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// The entries of a folder. A folder that exists but cannot be listed is an error the caller
// must see (a disk or permission problem, not a content problem).
std::vector<fs::directory_entry> listFolder(const fs::path &folder)
{
    std::vector<fs::directory_entry> out;
    std::error_code ec;
    // The constructor and each increment report through ec; the loop stops at the first error, and
    // the throw below discards whatever was collected.
    fs::directory_iterator it(folder, ec);
    const fs::directory_iterator end;
    while (!ec && it != end) {
        out.push_back(*it);
        it.increment(ec);
    }
    if (ec)
        throw ContentFileError(QStringLiteral("Ordner nicht lesbar: %1 (%2)")
                                   .arg(fromPath(folder), QString::fromLocal8Bit(ec.message().c_str())));
    return out;
}

// An entry whose type cannot be read counts as not a regular file and is skipped.
bool isRegularFile(const fs::directory_entry &e)
{
    std::error_code ec;
    return e.is_regular_file(ec);
}

// None when opening fails or a read error is recorded after readAll; an empty file gives an empty
// array, not none.
std::optional<QByteArray> readFile(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

QString asText(const Json &value)
{
    return json_fields::scalarText(value).value_or(QString());
}

std::string s(const QString &text)
{
    return text.toStdString();
}

// A missing value becomes JSON null, so each optional field appears in the manifest as null
// instead of being left out.
Json textOrNull(const std::optional<QString> &text)
{
    return text ? Json(s(*text)) : Json();
}

// unknown is written as "image", matching scanBundle, which picks pages for unknown exactly as for
// image.
const char *typeName(SpotType type)
{
    switch (type) {
    case SpotType::xps: return "xps";
    case SpotType::image: return "image";
    case SpotType::slideshow: return "slideshow";
    case SpotType::html: return "html";
    case SpotType::news: return "news";
    case SpotType::video: return "video";
    case SpotType::unknown: break;
    }
    return "image";
}

// The first of `files` whose lowercased name equals `name` lowercased.
std::optional<QString> matchByName(const QStringList &files, const std::optional<QString> &name)
{
    if (!name)
        return std::nullopt;
    // Compared case-insensitively; when two names differ only by case, the earlier one in the
    // caller's list wins.
    for (const QString &f : files)
        if (f.compare(*name, Qt::CaseInsensitive) == 0)
            return f;
    return std::nullopt;
}

// Appends a key known to be new without the linear duplicate search of ordered_json.
void appendNew(Json &object, const QString &name, Json value)
{
    // Goes straight to the underlying container and skips the key check, so the caller must
    // guarantee the name is new; bundle names come from a single directory listing.
    object.get_ref<Json::object_t &>().Container::emplace_back(s(name), std::move(value));
}

std::optional<QString> firstWhere(const QStringList &files, auto pred)
{
    for (const QString &f : files)
        if (pred(f))
            return f;
    return std::nullopt;
}

} // namespace

const QRegularExpression &numberedPageRe()
{
    // Built once on first use and optimised, because it runs for every image and page name.
    static const QRegularExpression re = [] {
        // Matches "_<digits>.png/jpg/jpeg" at the very end of the name: "doc_12.PNG" gives 12,
        // while "doc_12.png.bak" and "doc12.png" do not match.
        QRegularExpression r(QStringLiteral("_(\\d+)\\.(png|jpe?g)\\z"), QRegularExpression::CaseInsensitiveOption);
        r.optimize();
        return r;
    }();
    return re;
}

const QRegularExpression &loadPlaylistRe()
{
    static const QRegularExpression re = [] {
        // Captures the quoted first argument, an optional number and an optional quoted third
        // argument; loadPlaylist('Main.xml', 30, 'Idle') gives Main.xml, 30 and Idle, and any word
        // characters may follow "loadplaylist".
        QRegularExpression r(
            QStringLiteral("loadplaylist\\w*\\(\\s*'([^']*)'(?:\\s*,\\s*(\\d+))?(?:\\s*,\\s*'([^']*)')?"),
            QRegularExpression::CaseInsensitiveOption);
        r.optimize();
        return r;
    }();
    return re;
}

QString extensionOf(const QString &name)
{
    // Uses the last dot, so "a.b.PNG" gives ".png"; a name with no dot gives an empty extension
    // that matches no type.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

bool isImage(const QString &name)
{
    const QString e = extensionOf(name);
    return e == QLatin1String(".png") || e == QLatin1String(".jpg") || e == QLatin1String(".jpeg");
}

bool isVideo(const QString &name)
{
    static const QStringList video{".mp4", ".webm", ".m4v", ".mov", ".wmv", ".avi", ".mkv"};
    return video.contains(extensionOf(name));
}

bool isPreview(const QString &name)
{
    const QString lower = name.toLower();
    return lower.startsWith(QLatin1String("preview.")) || lower.startsWith(QLatin1String("thumbnail"));
}

// 0 for names without a page number or with one too large for qint64, so such names sort before
// page 1.
qint64 pageNumber(const QString &name)
{
    const QRegularExpressionMatch m = numberedPageRe().match(name);
    if (!m.hasMatch())
        return 0;
    bool ok = false;
    const qint64 n = m.captured(1).toLongLong(&ok);
    return ok ? n : 0;
}

SpotType resolveType(const QStringList &files, const std::optional<SpotMeta> &meta)
{
    // A type from the .class file wins; otherwise the files decide in this order: any video, any
    // .html, any .xps, then images.
    if (meta && meta->type != SpotType::unknown)
        return meta->type;
    if (std::any_of(files.begin(), files.end(), isVideo))
        return SpotType::video;
    auto endsWith = [](const char *ext) {
        return [ext](const QString &f) { return f.endsWith(QLatin1String(ext), Qt::CaseInsensitive); };
    };
    if (std::any_of(files.begin(), files.end(), endsWith(".html")))
        return SpotType::html;
    if (std::any_of(files.begin(), files.end(), endsWith(".xps")))
        return SpotType::xps;
    // Example: preview.png plus page_1.png is one content image, so image; adding page_2.png makes
    // it a slideshow; a bundle with no image at all is image.
    const auto content = std::count_if(files.begin(), files.end(),
                                       [](const QString &f) { return isImage(f) && !isPreview(f); });
    return content < 2 ? SpotType::image : SpotType::slideshow;
}

std::optional<QString> pickXps(const QStringList &files, const std::optional<SpotMeta> &meta)
{
    // The named start file comes first, then an .xps not ending in "temp.xps", and only then any
    // .xps at all.
    if (auto named = matchByName(files, meta ? meta->startFileName : std::nullopt))
        return named;
    auto isXps = [](const QString &f) { return f.endsWith(QLatin1String(".xps"), Qt::CaseInsensitive); };
    if (auto doc = firstWhere(files, [&](const QString &f) {
            return isXps(f) && !f.endsWith(QLatin1String("temp.xps"), Qt::CaseInsensitive);
        }))
        return doc;
    return firstWhere(files, isXps);
}

QStringList xpsPages(const QStringList &files, const QStringList &images,
                      const std::optional<QString> &preview, const std::optional<SpotMeta> &meta)
{
    QString stem;
    if (const auto doc = pickXps(files, meta))
        stem = doc->toLower().chopped(qMin<qsizetype>(4, doc->size()));
    QStringList numbered;
    // With "Doc.xps", "doc_1.png" and "doc_2.png" count but "other_1.png" does not; without an xps
    // document every numbered image counts.
    for (const QString &img : images)
        if (numberedPageRe().match(img).hasMatch() && (stem.isEmpty() || img.toLower().startsWith(stem)))
            numbered.append(img);
    // Sorts by number, so page_10 follows page_9; the stable sort keeps the sorted file order
    // among equal numbers.
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const QString &a, const QString &b) { return pageNumber(a) < pageNumber(b); });
    if (!preview)
        return numbered;
    // The preview stands in for the first page: numbers below 2 are dropped, so preview.png,
    // doc_1.png and doc_2.png become preview.png and doc_2.png.
    QStringList pages{*preview};
    for (const QString &page : numbered)
        if (pageNumber(page) > 1)
            pages.append(page);
    return pages;
}

// Returns none for a folder with no content files; a listing error from listFolder propagates to
// the caller.
std::optional<Json> scanBundle(const QString &folder, const QString &bundle)
{
    // Regular files directly in the folder, in ordinal order; only image lengths are needed.
    QStringList files;
    QHash<QString, qint64> imageSizes;
    for (const fs::directory_entry &e : listFolder(toPath(folder))) {
        if (!isRegularFile(e))
            continue;
        const QString name = fromPath(e.path().filename());
        if (bundle_folder::isBookkeeping(name))
            continue; // the sync's unpack marker, not content
        files.append(name);
        if (isImage(name)) {
            std::error_code ec;
            const auto size = e.file_size(ec);
            // Only images get their size recorded, and only when it can be read; an image whose
            // size fails is missing from imageSizes and so never becomes a page.
            if (!ec)
                imageSizes.insert(name, qint64(size));
        }
    }
    if (files.isEmpty())
        return std::nullopt;
    // QString ordering compares UTF-16 code units, so "B.png" sorts before "a.png"; "first"
    // everywhere below means first in this order.
    std::sort(files.begin(), files.end());

    const QString dir = folder + u'/';
    auto contentPath = [&bundle](const QString &file) {
        return Json(s(ScreenLayout::contentPath(bundle, file)));
    };

    std::optional<SpotMeta> meta;
    // Only the first .class file is read; if it cannot be read or readClassBytes rejects it, meta
    // stays empty and the type is guessed from the files.
    const auto classFile = firstWhere(files, [](const QString &f) { return f.toLower().endsWith(QLatin1String(".class")); });
    if (classFile) {
        if (const auto bytes = readFile(dir + *classFile))
            meta = class_reader::readClassBytes(*bytes);
    }
    const SpotType type = resolveType(files, meta);

    QStringList images;
    // Zero-length images are left out here, so an empty file never becomes a page or the preview.
    for (const QString &f : files)
        if (imageSizes.value(f, 0) >= 1)
            images.append(f);
    const auto preview = firstWhere(images, [](const QString &f) { return f.toLower().startsWith(QLatin1String("preview.")); });

    // Numbered images are ordered by page number when any exist; otherwise every non-preview image
    // is sorted case-insensitively, e.g. "b.png", "A.png", "preview.png" become "A.png", "b.png".
    auto orderedImages = [&images]() {
        QStringList ordered;
        for (const QString &img : images)
            if (numberedPageRe().match(img).hasMatch())
                ordered.append(img);
        if (!ordered.isEmpty()) {
            std::stable_sort(ordered.begin(), ordered.end(),
                             [](const QString &a, const QString &b) { return pageNumber(a) < pageNumber(b); });
            return ordered;
        }
        for (const QString &img : images)
            if (!isPreview(img))
                ordered.append(img);
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const QString &a, const QString &b) { return a.toLower() < b.toLower(); });
        return ordered;
    };

    const std::optional<QString> startFileName = meta ? meta->startFileName : std::nullopt;
    std::optional<QString> entry;
    QStringList pages;
    switch (type) {
    case SpotType::xps:
        pages = xpsPages(files, images, preview, meta);
        break;
    case SpotType::image:
    case SpotType::unknown:
        // image and unknown spots show a single page: the named start file, otherwise the first
        // ordered image.
        if (auto start = matchByName(files, startFileName)) {
            pages = {*start};
        } else {
            const QStringList ordered = orderedImages();
            if (!ordered.isEmpty())
                pages = {ordered.first()};
        }
        break;
    case SpotType::slideshow:
        // The .class file's list order wins; names missing from the folder are skipped, and when
        // none is found the images are ordered as above.
        if (meta)
            for (const QString &name : meta->fileNameList)
                if (auto file = matchByName(files, name))
                    pages.append(*file);
        if (pages.isEmpty())
            pages = orderedImages();
        break;
    case SpotType::html:
        // The entry is chosen in this order: the start file, index.html, news.html, then the first
        // .html.
        entry = matchByName(files, startFileName);
        if (!entry)
            entry = matchByName(files, QStringLiteral("index.html"));
        if (!entry)
            entry = matchByName(files, QStringLiteral("news.html"));
        if (!entry)
            entry = firstWhere(files, [](const QString &f) { return f.toLower().endsWith(QLatin1String(".html")); });
        break;
    case SpotType::news:
        // news gets no entry and no pages; its .class file is passed on as newsClass below.
        break;
    case SpotType::video:
        entry = matchByName(files, startFileName);
        if (!entry)
            entry = firstWhere(files, isVideo);
        break;
    }

    // Only non-empty image files are ever pages, whichever rule named them.
    Json pageList = Json::array();
    // The filter also drops a start file that is not a non-empty image, such as an .xps, so pages
    // may end up empty.
    for (const QString &page : pages)
        if (images.contains(page))
            pageList.push_back(contentPath(page));

    const auto startFrame = matchByName(files, meta ? meta->startFrameImageFileName : std::nullopt);
    // Example: a Duration of 0 or none gives 10 s; without DurationPerPage a spot of 30 s shows
    // each page for 30 s.
    const qint64 durationSec = meta && meta->durationSec >= 1 ? meta->durationSec : 10;
    const qint64 perPage = meta && meta->durationPerPageSec >= 1 ? meta->durationPerPageSec : durationSec;

    Json b = Json::object();
    b["type"] = typeName(type);
    b["entry"] = entry ? contentPath(*entry) : Json();
    b["pages"] = std::move(pageList);
    b["durationSec"] = durationSec;
    b["durationPerPageSec"] = perPage;
    b["autoLoop"] = meta ? meta->autoLoop : false;
    b["fill"] = textOrNull(meta ? meta->fill : std::nullopt);
    b["alignH"] = textOrNull(meta ? meta->alignH : std::nullopt);
    b["alignV"] = textOrNull(meta ? meta->alignV : std::nullopt);
    b["fillFullscreen"] = textOrNull(meta ? meta->fullScreenFill : std::nullopt);
    b["alignHFullscreen"] = textOrNull(meta ? meta->alignHFullScreen : std::nullopt);
    b["alignVFullscreen"] = textOrNull(meta ? meta->alignVFullScreen : std::nullopt);
    b["playFull"] = meta ? meta->playFullContent : false;
    b["startFrame"] = startFrame ? contentPath(*startFrame) : Json();
    Json schedule = Json::object();
    // normalizeDate turns the platform's no-date value into null here.
    schedule["start"] = textOrNull(class_reader::normalizeDate(meta ? meta->startDate : std::nullopt));
    schedule["end"] = textOrNull(class_reader::normalizeDate(meta ? meta->endDate : std::nullopt));
    b["schedule"] = std::move(schedule);

    if (type == SpotType::news && classFile)
        b["newsClass"] = contentPath(*classFile);

    if (type == SpotType::html) {
        const QString pageUrl = meta && meta->pageUrl ? *meta->pageUrl : QString();
        // An html spot with neither an entry file nor a PageUrl gets no htmlKind at all.
        if (!entry && pageUrl.isEmpty())
            return b;
        QString kind = QStringLiteral("generic");
        if (entry) {
            if (const auto bytes = readFile(dir + *entry)) {
                // Markers are ASCII: a page in another encoding is still recognised.
                const QString html = QString::fromUtf8(*bytes);
                const auto dataJs = firstWhere(files, [](const QString &f) {
                    return f.compare(QLatin1String("data.js"), Qt::CaseInsensitive) == 0;
                });
                // A clock is recognised by "handV" or a dot class in either quote style;
                // clockColor takes the first quoted "color: '#…'" with six to eight hex digits.
                if (html.contains(QLatin1String("handV")) || html.contains(QLatin1String("class='dot'"))
                    || html.contains(QLatin1String("class=\"dot\""))) {
                    kind = QStringLiteral("clock");
                    static const QRegularExpression colorRe(QStringLiteral("color:\\s*'(#[0-9a-fA-F]{6,8})'"));
                    const QRegularExpressionMatch m = colorRe.match(html);
                    b["htmlKind"] = s(kind);
                    if (m.hasMatch())
                        b["clockColor"] = s(m.captured(1));
                } else if (dataJs && entry->toLower() == QLatin1String("news.html")) {
                    // newsgrid applies only when the entry is named news.html and a data.js
                    // exists; any other page stays generic.
                    kind = QStringLiteral("newsgrid");
                    b["htmlKind"] = s(kind);
                    // The file's own name: on a case-sensitive disk "data.js" may not exist as such.
                    b["dataJs"] = contentPath(*dataJs);
                }
            }
        }
        // Also reached when the entry file cannot be read: the page becomes generic, with webUrl
        // when a PageUrl is set.
        if (kind == QLatin1String("generic")) {
            b["htmlKind"] = "generic";
            if (!pageUrl.isEmpty())
                b["webUrl"] = s(pageUrl);
        }
    }
    return b;
}

Json buildManifest(const QString &root)
{
    const fs::path rootPath = toPath(root);

    // Playlists: name → file; a name ending in ".xml" is also reachable without it.
    Json playlists = Json::object();
    std::optional<QString> start;
    const fs::path playlistDir = rootPath / toPath(ScreenLayout::playlistsName);
    if (isFolder(playlistDir)) {
        for (const fs::directory_entry &e : listFolder(playlistDir)) {
            if (!isRegularFile(e))
                continue;
            const QString file = fromPath(e.path().filename());
            if (!file.endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
                continue;
            // Unreadable files and files that decodeJsonObject rejects are skipped without failing
            // the build.
            const auto bytes = readFile(fromPath(e.path()));
            if (!bytes)
                continue;
            Json doc;
            try {
                doc = ContentSource::decodeJsonObject(*bytes, file);
            } catch (const ContentError &) {
                continue;
            }
            // A missing or non-scalar EinteilungName gives an empty name, and that file is
            // skipped.
            const QString name = asText(doc.value("EinteilungName", Json()));
            if (name.isEmpty())
                continue;
            // A later file with the same name overwrites an earlier one, so the directory
            // iteration order decides, and that order is unspecified.
            playlists[s(name)] = s(file);
            const bool xml = name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive);
            // Example: "Main.xml" in a.json maps both "Main.xml" and "Main" to a.json; the short
            // alias never replaces an existing key, but a later file named "Main" replaces it.
            if (xml && !playlists.contains(s(name.chopped(4))))
                playlists[s(name.chopped(4))] = s(file);
            const Json type = doc.value("Type", Json());
            // A playlist is idle when Type is the string "Idle" or the number 2; the first idle
            // one found becomes the start, stored without ".xml".
            const bool idle = (type.is_string() && type.get_ref<const std::string &>() == "Idle")
                              || (type.is_number() && type.get<double>() == 2.0);
            if (!start && idle)
                start = xml ? name.chopped(4) : name;
        }
    }
    // Without an idle playlist the smallest key wins, which may be an ".xml"-less alias; the keys
    // "Main", "Main.xml" and "Alt" give "Alt".
    if (!start && !playlists.empty()) {
        QString smallest;
        bool first = true;
        for (auto it = playlists.begin(); it != playlists.end(); ++it) {
            const QString k = QString::fromStdString(it.key());
            // `first` is needed because the empty starting value is smaller than any key and would
            // otherwise always win.
            if (first || k < smallest)
                smallest = k;
            first = false;
        }
        start = smallest;
    }

    // Bundles: every folder in "content" but the navigation pages.
    Json bundles = Json::object();
    const fs::path contentDir = rootPath / toPath(ScreenLayout::contentName);
    if (isFolder(contentDir)) {
        for (const fs::directory_entry &e : listFolder(contentDir)) {
            std::error_code ec;
            // Only directories count; plain files directly under content are ignored.
            if (!e.is_directory(ec))
                continue;
            const QString name = fromPath(e.path().filename());
            if (name.compare(ScreenLayout::navigationName, Qt::CaseInsensitive) == 0)
                continue;
            // Any exception, a ContentFileError from listFolder included, leaves out only that
            // bundle; a folder without files is left out through the none result.
            try {
                if (auto bundle = scanBundle(fromPath(e.path()), name))
                    appendNew(bundles, name, std::move(*bundle));
            } catch (...) {
                // A folder that cannot be scanned is left out.
            }
        }
    }

    // Navigation pages: the first loadplaylist call of each page.
    Json nav = Json::object();
    const fs::path navDir = contentDir / toPath(ScreenLayout::navigationName);
    if (isFolder(navDir)) {
        for (const fs::directory_entry &e : listFolder(navDir)) {
            if (!isRegularFile(e))
                continue;
            const QString file = fromPath(e.path().filename());
            if (!file.endsWith(QLatin1String(".html"), Qt::CaseInsensitive))
                continue;
            const auto bytes = readFile(fromPath(e.path()));
            if (!bytes)
                continue;
            // Only the first loadplaylist call of each page is used.
            const QRegularExpressionMatch m = loadPlaylistRe().match(QString::fromUtf8(*bytes));
            if (!m.hasMatch())
                continue;
            QString target = m.captured(1);
            if (target.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive))
                target.chop(4);
            bool ok = false;
            // capturedStart(2) is negative when the number is absent; then, or when it overflows
            // qint64, ok stays false and flyback is 0.
            const qint64 flyback = m.capturedStart(2) >= 0 ? m.captured(2).toLongLong(&ok) : 0;
            Json entry = Json::object();
            entry["target"] = s(target);
            entry["flyback"] = ok ? flyback : 0;
            entry["idle"] = m.capturedStart(3) >= 0 ? Json(s(m.captured(3))) : Json();
            // The key is the file name without its five-character ".html", in its original case;
            // the target has likewise lost any ".xml".
            nav[s(file.chopped(5))] = std::move(entry);
        }
    }

    Json manifest = Json::object();
    // The canvas size is fixed and does not depend on the content.
    manifest["canvas"] = Json::array({3840, 2160});
    // An empty string when no playlist was found.
    manifest["startPlaylist"] = s(start.value_or(QString()));
    manifest["playlists"] = std::move(playlists);
    manifest["bundles"] = std::move(bundles);
    manifest["nav"] = std::move(nav);
    return manifest;
}

QCoro::Task<Library> buildLibrary(LocalSource source)
{
    const QString root = source.root();
    std::optional<Json> manifest;
    QString failure;
    // The outcome holds Json, NotStarted or WorkFailed; root is captured by value because the work
    // runs on another thread.
    QCoro::Task<worker_pool::Outcome<Json>> running = worker_pool::run<Json>([root] { return buildManifest(root); });
    worker_pool::Outcome<Json> outcome = co_await std::move(running);
    if (auto *built = std::get_if<Json>(&outcome))
        manifest = std::move(*built);
    else if (const auto *refused = std::get_if<worker_pool::NotStarted>(&outcome))
        failure = refused->reason;
    else
        failure = std::get<worker_pool::WorkFailed>(outcome).message();
    // The fallback runs on the coroutine's own thread; an exception from this second attempt, such
    // as an unlistable playlist or navigation folder, propagates out of the task.
    if (!manifest) {
        dlog(QStringLiteral("lib"),
             QStringLiteral("Manifest-Isolate nicht verfügbar (%1) — im Haupt-Isolate.").arg(failure));
        manifest = buildManifest(root);
    }
    // source is moved into the Library only here, after its root was copied at the start.
    co_return Library(std::move(source), std::move(*manifest));
}

} // namespace library_builder

#pragma once

// Reading a bundle's ".class" spot-metadata file: an outer XML document naming the spot's
// type ("SerType") and carrying, as text ("SerContent"), an inner XML document with the
// spot's properties. Such files come as UTF-8 with or without byte-order mark and as UTF-16
// in either byte order, with or without mark.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <pugixml.hpp>

#include <memory>
#include <optional>
#include <stdexcept>

// The order is part of the contract: the library manifest names types by it.
enum class SpotType { xps, image, slideshow, html, news, video, unknown };

// What one .class file says about a spot. Text fields hold trimmed element text; an element
// that is missing or only blank leaves the default.
struct SpotMeta
{
    SpotType type = SpotType::unknown;
    std::optional<QString> startFileName;
    QStringList fileNameList;
    qint64 durationSec = 0;
    qint64 durationPerPageSec = 0;
    bool autoLoop = false;
    bool resizeAfterTouch = false;
    std::optional<QString> startDate;
    std::optional<QString> endDate;
    std::optional<QString> pageUrl;
    std::optional<QString> fill;
    std::optional<QString> fullScreenFill;
    std::optional<QString> alignH;
    std::optional<QString> alignV;
    std::optional<QString> alignHFullScreen;
    std::optional<QString> alignVFullScreen;
    bool playFullContent = false;
    std::optional<QString> startFrameImageFileName;

    bool operator==(const SpotMeta &) const = default;
};

// The two documents of a .class file. `inner` owns the inner document; `innerRoot` is its root
// element, empty (a null node) when "SerContent" was blank.
struct SerialisationObject
{
    std::shared_ptr<pugi::xml_document> inner;
    pugi::xml_node innerRoot;
    QString typeName;
};

// A .class text that is not well-formed XML.
class ClassFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

namespace class_reader {

// The metadata of a .class file, or none when the bytes cannot be decoded or parsed.
// An empty "SerContent" gives a record with only `type` set. Never throws.
std::optional<SpotMeta> readClassBytes(const QByteArray &bytes) noexcept;

// Decodes by byte-order mark (FF FE: UTF-16LE, FE FF: UTF-16BE, EF BB BF: UTF-8); without a
// mark as strict UTF-8, and when that meets a malformed sequence or a NUL character (which XML
// never holds, but ASCII stored as UTF-16LE without mark produces), as UTF-16LE.
// Throws ClassFileError for malformed UTF-8 after an EF BB BF mark.
QString readTextRobust(const QByteArray &bytes);

// Drops leading byte-order marks and blanks, then an XML declaration "<?xml … ?>" and the
// blanks after it. A declaration without "?>" stays.
QString stripXmlDecl(const QString &text);

// Parses the outer document and, when "SerContent" is not blank, the inner one.
// Throws ClassFileError when either is not well-formed XML.
SerialisationObject parseSerialisationObject(const QString &text);

// Hours × 3600 + Minutes × 60 + Seconds of that child; a missing or unparsable part counts 0.
qint64 hmsSeconds(const pugi::xml_node &node, const char *name);

// The spot type of a serialised type name: the last dotted component before the first comma.
SpotType mapSpotType(const QString &typeName);

// None for a missing or blank date and for the platform's minimum date "0001-01-01…" (no
// date set); otherwise the trimmed text.
std::optional<QString> normalizeDate(const std::optional<QString> &text);

} // namespace class_reader

#pragma once

// The messages of the signage SOAP service as text, and the decoding of its answers.
// Pure: no network, no clock, no files. Everything that fails throws SyncError with a
// German message.

#include "storage/xml_fields.h"
#include "storage/xml_text.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace soap {

// --- XML readers -----------------------------------------------------------------------

using xml_fields::innerText;
using xml_fields::localName;

// The integer in the direct child "UpdateTyp" of a manifest entry; 0 when it is not a number.
int updateTypOf(const pugi::xml_node &element);

// --- time format ---------------------------------------------------------------------

using xml_text::isoLocal;
using xml_text::isoUtc;

// --- requests ------------------------------------------------------------------------

inline constexpr const char *zeroGuid = "00000000-0000-0000-0000-000000000000";

// The XML declaration and the SOAP 1.1 envelope around one operation element.
QString envelope(const QString &operationXml);

QString playerStartBody(const QString &serviceNamespace, const QString &kennung,
                        const QString &forceKennung, const QString &name);

// Inputs of the status record.
struct StatusInputs
{
    QString effectiveKennung;
    QString deviceName;
    qint64 version = 0;           // content version the screen holds
    double windowWidth = 0;       // logical pixels, rounded when written
    double windowHeight = 0;
    QDateTime now;
    std::optional<QDateTime> startedAt;
};

// The `Status` element of the Update request.
QString bildschirmStatusXml(const StatusInputs &in);

// The inner `UpdateRequest` document (with its own declaration).
QString updateRequestXml(const QString &statusXml, bool forceUpdate);

// The serialised request document around the inner one (the inner one is escaped once more).
QString serialisedUpdateRequest(const QString &innerRequestXml);

// The `Update` operation element: the serialised request, encoded in Windows-1252, as Base64.
QString updateBody(const QString &serviceNamespace, const QString &statusXml, bool forceUpdate);

// The `SendEvents` operation element with the given `PlayerEvent` elements, joined as they are.
QString sendEventsBody(const QString &serviceNamespace, const QStringList &eventXml);

// --- answers -------------------------------------------------------------------------

// One file of the content manifest.
struct ManifestEntry
{
    int updateTyp = 0; // 1 = delete the file; anything else = make sure it is present
    QString filePath;
    QString fileName;
    QString fileExtension;
    QString fileUrl;
    QString fileHashKey;

    bool operator==(const ManifestEntry &) const = default;
};

// The inner answer document of "Update". Cheap to copy (the DOM is shared and never changed).
// Lookups go to the direct child elements of the root by local name, first match wins.
class UpdateResponse
{
public:
    // Parses an inner answer document (after xml_fields::stripDeclaration). Throws SyncError on broken XML.
    static UpdateResponse parse(const QString &innerDocument);
    // The same for a document in UTF-8 whose declaration (and first U+FEFF) are still in it:
    // parsed in place, the bytes are kept as the DOM's storage, no copy is made.
    static UpdateResponse parseUtf8(QByteArray innerDocument);

    pugi::xml_node root() const { return _root; }

    // The first direct child element of the root with that local name; a null node when none.
    pugi::xml_node find(const QString &name) const;
    // Trimmed inner text of find(name); nullopt when the element is missing.
    std::optional<QString> valueOf(const QString &name) const;

    // Typed values; a missing or unparsable element gives the default named here.
    bool update() const;                                // false
    qint64 version(qint64 current) const;               // `current`
    std::optional<QString> mandantId() const;           // none when empty or all zero
    std::optional<QString> bildschirmName() const;      // none when empty
    std::optional<QString> mandantName() const;        // none when empty
    int updateIntervalSeconds() const;                  // 60
    bool lock() const;                                  // false
    bool sendScreenshot() const;                        // false
    QString screenshotUrl() const;                      // ""
    QString screenshotSessionId() const;                // ""
    int screenshotIntervalSeconds() const;              // 10
    int screenshotLifetimeSeconds() const;              // 60
    bool sendLogFiles() const;                          // false
    QString sendLogUrl() const;                         // ""
    // In UTC; a text without zone designator counts as local time. None when missing/unparsable.
    std::optional<QDateTime> serverTimeUtc() const;

    // Schedule elements for the schedule reader: "StartupTimes", else "Startzeiten";
    // "ShutDownTimes", else "Endzeiten"; "SignageOsTimes". Null nodes when missing.
    pugi::xml_node startupTimes() const;
    pugi::xml_node shutDownTimes() const;
    pugi::xml_node signageOsTimes() const;

    // Every "DataServiceGetUpdateFile" at any depth, in document order.
    QList<ManifestEntry> manifest() const;
    // Every "Playlist" child of every "Playlists" element at any depth, in document order.
    std::vector<pugi::xml_node> playlistNodes() const;
    // xmlToJson of each of playlistNodes().
    // Throws SyncError when a playlist is nested deeper than xmlToJson allows.
    std::vector<nlohmann::ordered_json> playlists() const;

    struct Storage;

private:
    // Parses bytes[begin..] in place and keeps the bytes as the DOM's storage.
    static UpdateResponse _parseBytes(QByteArray bytes, qsizetype begin);

    std::shared_ptr<const Storage> _storage;
    pugi::xml_node _root;
};

// Decodes the SOAP answer of "Update" through all its layers (envelope, Base64,
// Windows-1252, serialisation object, inner document).
UpdateResponse decodeUpdateAnswer(const QString &soapAnswer);
// The same from the answer's bytes (UTF-8, checked by the caller). Every layer is decoded in
// the one buffer that `soapAnswer` hands over (unshared, so nothing is copied): the envelope and
// the serialisation object are parsed in place, the Base64 text is decoded where it stands and
// the Windows-1252 text widened to UTF-8 in the same buffer, which then holds the inner
// document and its DOM's strings. Memory beyond the answer itself is about the inner DOM.
UpdateResponse decodeUpdateAnswer(QByteArray &&soapAnswer);

// The trimmed text of every "guid" element (any namespace, any depth) of a SendEvents answer.
QStringList sendEventsGuids(const QString &soapAnswer);

// Element names whose content is always a list in xmlToJson.
bool isListElement(const QString &localName);

// Deepest element nesting that xmlToJson converts; deeper input throws SyncError.
inline constexpr int xmlToJsonMaxDepth = 256;

// An element as a JSON value: list-set elements become lists of their children, leaves become
// xmlScalar of their text, other elements maps ("@attr" keys first, then children grouped by
// local name in order of first appearance).
nlohmann::ordered_json xmlToJson(const pugi::xml_node &element);

// Trimmed text as true/false (lower case only), a 64-bit integer ("^-?[0-9]+$" that fits),
// a real ("^-?[0-9]+\.[0-9]+$") or the trimmed text.
nlohmann::ordered_json xmlScalar(const QString &text);

} // namespace soap

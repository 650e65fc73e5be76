// Fuzz target: xmlToJson of any parsable document (and xmlScalar of the raw text). A
// SyncError (too deep) is a correct outcome; a crash or another exception is a finding.

#include "sync/soap_messages.h"
#include "sync/sync_error.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    (void)soap::xmlScalar(QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)));

    pugi::xml_document doc;
    if (!doc.load_buffer(data, size, pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8))
        return 0;
    try {
        (void)soap::xmlToJson(doc.document_element()).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    } catch (const SyncError &) {
    }
    return 0;
}

// Fuzz target: the decoding of an "Update" answer through all layers, and every value read
// from the result. The input is tried twice: as the SOAP answer itself, and as the inner
// answer document wrapped in correct outer layers (so that mutations reach the inner parser).
// Any SyncError is a correct outcome; a crash, a hang or another exception is a finding.

#include "sync/soap_messages.h"
#include "sync/sync_error.h"
#include "sync/windows1252.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

void readEverything(const soap::UpdateResponse &r)
{
    (void)r.update();
    (void)r.version(3);
    (void)r.mandantId();
    (void)r.bildschirmName();
    (void)r.mandantName();
    (void)r.updateIntervalSeconds();
    (void)r.lock();
    (void)r.sendScreenshot();
    (void)r.screenshotUrl();
    (void)r.screenshotSessionId();
    (void)r.screenshotIntervalSeconds();
    (void)r.screenshotLifetimeSeconds();
    (void)r.sendLogFiles();
    (void)r.sendLogUrl();
    (void)r.serverTimeUtc();
    (void)soap::innerText(r.startupTimes());
    (void)soap::innerText(r.shutDownTimes());
    (void)soap::innerText(r.signageOsTimes());
    (void)r.manifest();
    for (const auto &p : r.playlists())
        (void)p.dump();
}

void decode(const QString &answer)
{
    try {
        readEverything(soap::decodeUpdateAnswer(answer));
    } catch (const SyncError &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    decode(text);

    const QString serialised = QStringLiteral("<SerialisationObject><SerContent>") + xml_text::escape(text)
        + QStringLiteral("</SerContent></SerialisationObject>");
    decode(QStringLiteral("<Envelope><Body><UpdateResult>")
           + QString::fromLatin1(windows1252::encode(serialised).toBase64())
           + QStringLiteral("</UpdateResult></Body></Envelope>"));
    return 0;
}

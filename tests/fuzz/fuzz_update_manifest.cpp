// Fuzz target: the update manifest. The text is read as an object and as a manifest; its
// canonical bytes must read back to the same canonical bytes, and a signature made over them
// with a fixed key must verify, whatever the object holds. The rollout decision is then taken
// for a few devices. An UpdateManifestError is a correct outcome; a crash, a hang, another
// exception or a broken property is a finding.

#include "fuzz_support.h"

#include "update/update_logic.h"

#include <QByteArray>
#include <QString>

#include <sodium.h>

#include <cstddef>
#include <cstdint>

using namespace update_logic;
using json = nlohmann::ordered_json;

namespace {

// An Ed25519 key pair from libsodium, derived from a constant seed, so every run and every replay
// of a finding signs with the same key.
struct FixedKey
{
    QByteArray publicKey = QByteArray(crypto_sign_PUBLICKEYBYTES, 0);
    QByteArray secretKey = QByteArray(crypto_sign_SECRETKEYBYTES, 0);

    FixedKey()
    {
        fuzz::check(sodium_init() >= 0, "libsodium starts");
        // crypto_sign_seed_keypair fills both buffers, which were sized to libsodium's lengths
        // beforehand.
        const QByteArray seed(crypto_sign_SEEDBYTES, 'q');
        crypto_sign_seed_keypair(reinterpret_cast<unsigned char *>(publicKey.data()),
                                 reinterpret_cast<unsigned char *>(secretKey.data()),
                                 reinterpret_cast<const unsigned char *>(seed.constData()));
    }

    QString sign(const QByteArray &message) const
    {
        QByteArray signature(crypto_sign_BYTES, 0);
        crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(message.constData()), quint64(message.size()),
                             reinterpret_cast<const unsigned char *>(secretKey.constData()));
        // The detached signature is returned as "ed25519:" plus Base64, the form that the
        // verification below has to accept.
        return QStringLiteral("ed25519:") + QString::fromLatin1(signature.toBase64());
    }
};

const FixedKey &fixedKey()
{
    // Built once on first use, so sodium_init runs before any signing.
    static const FixedKey key;
    return key;
}

void decideFor(const UpdateManifest &manifest)
{
    // An upper-case, a lower-case and an empty identifier, each of which decide and deviceCohort
    // must handle.
    for (const QString &kennung : {QStringLiteral("QIRO-0001"), QStringLiteral("qiro-ffff"), QString()}) {
        const UpdateDecision decision = decide(kennung, manifest, QStringLiteral("0.1.0"));
        fuzz::check((decision.status == UpdateStatus::eligible) == decision.artifact.has_value(),
                    "an artifact comes with an eligible decision only");
        (void)statusName(decision.status);
        const int cohort = deviceCohort(kennung);
        fuzz::check(cohort >= 0 && cohort <= 99, "a cohort is 0…99");
    }
    // Comparing both ways must give opposite signs: a forward result of 1 needs a backward result
    // of -1, and forward 0 needs backward 0.
    const int forward = compareVersions(manifest.version, manifest.minUpgradeFrom);
    const int backward = compareVersions(manifest.minUpgradeFrom, manifest.version);
    fuzz::check((forward > 0) == (backward < 0) && (forward == 0) == (backward == 0), "version order is antisymmetric");
}

// The object is taken by value because a signature field is added to it below.
void signAndVerify(json object)
{
    const QByteArray canonical = canonicalSignedBytes(object);
    // Reading the canonical bytes back is checked only while they fit within maxManifestBytes.
    if (canonical.size() <= maxManifestBytes) {
        const std::optional<json> again = UpdateManifest::parseObject(canonical);
        fuzz::check(again.has_value(), "the canonical bytes are a manifest object");
        fuzz::check(canonicalSignedBytes(*again) == canonical, "the canonical bytes are their own canonical form");
    }

    const QList<QByteArray> keys{fixedKey().publicKey};
    object["signature"] = fixedKey().sign(canonical).toStdString();
    // The signature is added after the canonical bytes were taken; those bytes must not change, or
    // a signature would have to cover itself.
    fuzz::check(canonicalSignedBytes(object) == canonical, "the signature is not part of the signed bytes");
    fuzz::check(verifyObjectSignature(object, keys), "a signature over the canonical bytes verifies");
    fuzz::check(!verifyObjectSignature(object, {QByteArray(crypto_sign_PUBLICKEYBYTES, 'x')}),
                "a signature does not verify with another key");
    // fromObject may throw UpdateManifestError or return nothing; both end the check without a
    // finding.
    try {
        if (const std::optional<UpdateManifest> manifest = UpdateManifest::fromObject(object)) {
            fuzz::check(verifyManifestSignature(*manifest, keys), "a signed manifest verifies");
            decideFor(*manifest);
        }
    } catch (const UpdateManifestError &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)decodePublicKeys({QString::fromUtf8(text)});
    std::optional<json> object;
    try {
        // Only input that parses as an object goes on; its own signature check against the fixed
        // key is run but its result is not asserted.
        object = UpdateManifest::parseObject(text);
        if (!object)
            return 0;
        (void)verifyObjectSignature(*object, {fixedKey().publicKey});
        if (const std::optional<UpdateManifest> manifest = UpdateManifest::fromObject(*object))
            decideFor(*manifest);
    } catch (const UpdateManifestError &) {
    }
    // object stays set when fromObject threw, so a parsed object is always signed and checked.
    if (object)
        signAndVerify(*object);
    return 0;
}

#pragma once

// A digest computed piece by piece over a body as it streams in: MD5 (the content server's
// file hashes) or SHA-256 (update artifacts). SHA-256 runs on libsodium, about twice as fast
// as Qt's own, which kept a large download from keeping up with the network.

#include <QByteArray>
#include <QByteArrayView>
#include <QCryptographicHash>
#include <QString>

#include <sodium.h>

#include <optional>

class BodyDigest
{
public:
    enum class Kind { md5, sha256 };

    explicit BodyDigest(Kind kind);

    void addData(QByteArrayView data);
    // The digest as lower-case hex; the object is spent afterwards.
    QString hexResult();

private:
    Kind _kind;
    std::optional<QCryptographicHash> _md5;
    crypto_hash_sha256_state _sha256{};
};

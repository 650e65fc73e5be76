#include "body_digest.h"

#include <QString>

BodyDigest::BodyDigest(Kind kind)
    : _kind(kind)
{
    if (_kind == Kind::md5) {
        _md5.emplace(QCryptographicHash::Md5);
        return;
    }
    // Safe to call from any thread and more than once; SHA-256 itself needs no set-up, so a
    // failed initialisation (never seen) does not stop the digest.
    if (sodium_init() < 0)
        qWarning("libsodium could not be initialised");
    crypto_hash_sha256_init(&_sha256);
}

void BodyDigest::addData(QByteArrayView data)
{
    if (_md5)
        _md5->addData(data);
    else
        crypto_hash_sha256_update(&_sha256, reinterpret_cast<const unsigned char *>(data.data()),
                                  static_cast<unsigned long long>(data.size()));
}

QString BodyDigest::hexResult()
{
    if (_md5)
        return QString::fromLatin1(_md5->result().toHex());
    unsigned char out[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&_sha256, out);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), sizeof out).toHex());
}

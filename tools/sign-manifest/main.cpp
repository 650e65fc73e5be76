// sign-manifest: the publisher's tool for update manifests. Makes an Ed25519 key pair, signs a
// manifest over the same canonical bytes the player checks (the player's own library does both),
// and verifies a signed manifest.
//
//   sign-manifest keygen <secret-key-file> <public-key-file>
//   sign-manifest sign <secret-key-file> <manifest.json> [-o out.json]   (no -o: standard output)
//   sign-manifest verify <public-key-base64-or-file> <manifest.json>
//   sign-manifest pubkey <secret-key-file>
//
// Keys are Base64 text files; the secret key file is created readable by its owner only and
// its content is never printed. Exit codes: 0 done (verify: valid), 1 failed (verify: invalid),
// 2 wrong use.

#include "storage/atomic_file.h"
#include "update/update_logic.h"

#include <QFile>
#include <QStringList>

#include <sodium.h>

#include <cstdio>
#include <optional>

namespace {

using json = nlohmann::ordered_json;

constexpr int exitFailed = 1;
constexpr int exitUsage = 2;

const char usageText[] = "Aufruf:\n"
                         "  sign-manifest keygen <secret-key-file> <public-key-file>\n"
                         "  sign-manifest sign <secret-key-file> <manifest.json> [-o out.json]\n"
                         "  sign-manifest verify <public-key-base64-or-file> <manifest.json>\n"
                         "  sign-manifest pubkey <secret-key-file>\n";

void printLine(FILE *stream, const QString &line)
{
    std::fputs(line.toUtf8().append('\n').constData(), stream);
}

int fail(const QString &message)
{
    printLine(stderr, QStringLiteral("sign-manifest: ") + message);
    return exitFailed;
}

int usage()
{
    std::fputs(usageText, stderr);
    return exitUsage;
}

std::optional<QByteArray> readFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1 nicht lesbar: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // A manifest over the player's limit is refused by the parser anyway; this only bounds
    // what a wrong path (a large file) would read.
    QByteArray bytes = file.read(update_logic::maxManifestBytes + 1);
    return bytes;
}

// The secret key as libsodium uses it (64 bytes: seed and public key), from a file holding
// their Base64. A bare 32-byte value is refused: a public key file given by mistake would
// otherwise pass as a seed and sign with a key nobody pins.
struct SecretKey
{
    QByteArray bytes = QByteArray(crypto_sign_SECRETKEYBYTES, 0);
    QByteArray publicKey = QByteArray(crypto_sign_PUBLICKEYBYTES, 0);
    ~SecretKey() { sodium_memzero(bytes.data(), size_t(bytes.size())); }
};

bool loadSecretKey(const QString &path, SecretKey &key, QString *error)
{
    auto text = readFile(path, error);
    if (!text)
        return false;
    auto decoded = QByteArray::fromBase64Encoding(text->trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    sodium_memzero(text->data(), size_t(text->size()));
    QByteArray raw = decoded ? std::move(decoded.decoded) : QByteArray();
    bool ok = false;
    if (raw.size() == crypto_sign_SECRETKEYBYTES) {
        // Derive both halves from the seed: the key must carry the same public half.
        ok = crypto_sign_seed_keypair(reinterpret_cast<unsigned char *>(key.publicKey.data()),
                                      reinterpret_cast<unsigned char *>(key.bytes.data()),
                                      reinterpret_cast<const unsigned char *>(raw.constData()))
                == 0
            && raw == key.bytes;
    }
    sodium_memzero(raw.data(), size_t(raw.size()));
    if (!ok)
        *error = QStringLiteral("%1 enthält keinen geheimen Ed25519-Schlüssel (Base64 von 64 Bytes)").arg(path);
    return ok;
}

// The JSON object of a manifest file, read with the player's limits; none with the error text.
std::optional<json> readObject(const QString &path, QString *error)
{
    auto text = readFile(path, error);
    if (!text)
        return std::nullopt;
    try {
        auto object = update_logic::UpdateManifest::parseObject(*text);
        if (!object)
            *error = QStringLiteral("%1 ist kein JSON-Objekt").arg(path);
        return object;
    } catch (const update_logic::UpdateManifestError &e) {
        *error = QStringLiteral("%1: %2").arg(path, QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

// The manifest an object holds, with every type rule the player applies; none with the error text.
std::optional<update_logic::UpdateManifest> readManifest(const json &object, const QString &path, QString *error)
{
    try {
        auto manifest = update_logic::UpdateManifest::fromObject(object);
        if (!manifest)
            *error = QStringLiteral("%1: \"version\" fehlt oder ist leer").arg(path);
        return manifest;
    } catch (const update_logic::UpdateManifestError &e) {
        *error = QStringLiteral("%1: %2").arg(path, QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

int keygen(const QString &secretPath, const QString &publicPath)
{
    SecretKey key;
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(key.publicKey.data()),
                        reinterpret_cast<unsigned char *>(key.bytes.data()));
    // A publisher's existing key is never overwritten; the file is private from its creation on.
    QFile secret(secretPath);
    if (!secret.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail(QStringLiteral("%1 nicht angelegt (besteht er schon?): %2").arg(secretPath, secret.errorString()));
    QByteArray text = key.bytes.toBase64().append('\n');
    const bool written = secret.write(text) == text.size() && atomic_file::syncToDisk(secret);
    sodium_memzero(text.data(), size_t(text.size()));
    secret.close();
    if (!written) {
        QFile::remove(secretPath);
        return fail(QStringLiteral("%1 nicht geschrieben").arg(secretPath));
    }
    const QByteArray publicText = key.publicKey.toBase64();
    if (const QString error = atomic_file::write(publicPath, publicText + '\n'); !error.isEmpty())
        return fail(QStringLiteral("%1 nicht geschrieben: %2").arg(publicPath, error));
    printLine(stdout, QString::fromLatin1(publicText));
    return 0;
}

int pubkey(const QString &secretPath)
{
    SecretKey key;
    QString error;
    if (!loadSecretKey(secretPath, key, &error))
        return fail(error);
    printLine(stdout, QString::fromLatin1(key.publicKey.toBase64()));
    return 0;
}

int sign(const QString &secretPath, const QString &manifestPath, const QString &outPath)
{
    SecretKey key;
    QString error;
    if (!loadSecretKey(secretPath, key, &error))
        return fail(error);
    // Only a manifest the player would read gets signed.
    auto object = readObject(manifestPath, &error);
    if (!object || !readManifest(*object, manifestPath, &error))
        return fail(error);

    const QByteArray message = update_logic::canonicalSignedBytes(*object);
    QByteArray signature(crypto_sign_BYTES, 0);
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(message.constData()), quint64(message.size()),
                         reinterpret_cast<const unsigned char *>(key.bytes.constData()));
    (*object)["signature"] = "ed25519:" + signature.toBase64().toStdString();

    // Check the result the way the player will before anyone sees it.
    if (!update_logic::verifyObjectSignature(*object, {key.publicKey}))
        return fail(QStringLiteral("die eben erzeugte Signatur lässt sich nicht prüfen"));

    const QByteArray out = QByteArray::fromStdString(object->dump(2, ' ', false)) + '\n';
    if (outPath.isEmpty()) {
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        return 0;
    }
    if (const QString writeError = atomic_file::write(outPath, out); !writeError.isEmpty())
        return fail(QStringLiteral("%1 nicht geschrieben: %2").arg(outPath, writeError));
    return 0;
}

// The keys to verify against: Base64 texts separated by commas or line breaks, given on the
// command line or in a file.
QList<QByteArray> publicKeysFrom(const QString &argument)
{
    QString text = argument;
    if (QFile::exists(argument)) {
        QString error;
        if (auto bytes = readFile(argument, &error))
            text = QString::fromUtf8(*bytes);
    }
    text.replace(u'\n', u',').replace(u'\r', u',');
    return update_logic::decodePublicKeys(text.split(u',', Qt::SkipEmptyParts));
}

int verify(const QString &keyArgument, const QString &manifestPath)
{
    const QList<QByteArray> keys = publicKeysFrom(keyArgument);
    if (keys.isEmpty())
        return fail(QStringLiteral("kein gültiger öffentlicher Schlüssel (Base64 von 32 Bytes) in %1").arg(keyArgument));
    QString error;
    const auto object = readObject(manifestPath, &error);
    if (!object)
        return fail(error);
    // The signature first, as the player checks it, then what the manifest says.
    if (!update_logic::verifyObjectSignature(*object, keys)) {
        printLine(stdout, QStringLiteral("Signatur ungültig: %1").arg(manifestPath));
        return exitFailed;
    }
    const auto manifest = readManifest(*object, manifestPath, &error);
    if (!manifest)
        return fail(error);
    printLine(stdout, QStringLiteral("Signatur gültig: %1 (Version %2)").arg(manifestPath, manifest->version));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    if (sodium_init() < 0)
        return fail(QStringLiteral("libsodium nicht initialisiert"));
    if (args.isEmpty())
        return usage();

    const QString command = args.takeFirst();
    if (command == u"keygen" && args.size() == 2)
        return keygen(args[0], args[1]);
    if (command == u"pubkey" && args.size() == 1)
        return pubkey(args[0]);
    if (command == u"verify" && args.size() == 2)
        return verify(args[0], args[1]);
    if (command == u"sign" && (args.size() == 2 || (args.size() == 4 && args[2] == u"-o")))
        return sign(args[0], args[1], args.size() == 4 ? args[3] : QString());
    return usage();
}

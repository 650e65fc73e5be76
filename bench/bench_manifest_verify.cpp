// The cost of checking an update manifest as the player does after fetching it: parse, the
// canonical bytes, the Ed25519 check (and the parts alone), for a typical signed manifest of
// two platforms. Printed in microseconds; nothing is asserted.
//   bench_manifest_verify [benchmark flags]

#include "update/update_logic.h"

#include <benchmark/benchmark.h>

#include <sodium.h>

#include <cstdlib>

using namespace update_logic;
using json = nlohmann::ordered_json;

namespace {

struct Fixture
{
    QByteArray text;                // the signed manifest as served, pretty-printed
    QList<QByteArray> pinnedKey;    // the publisher's key
    QList<QByteArray> threeKeys;    // two other keys pinned before it
};

QByteArray newPublicKey(QByteArray *secretKey = nullptr)
{
    QByteArray publicKey(crypto_sign_PUBLICKEYBYTES, 0);
    QByteArray secret(crypto_sign_SECRETKEYBYTES, 0);
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(publicKey.data()),
                        reinterpret_cast<unsigned char *>(secret.data()));
    if (secretKey)
        *secretKey = secret;
    return publicKey;
}

const Fixture &fixture()
{
    static const Fixture f = [] {
        if (sodium_init() < 0)
            std::abort();
        Fixture out;
        json manifest = json::parse(R"({"schema":1,"version":"0.4.2","channel":"stable","released":"2026-12-16",
            "min_upgrade_from":"0.1.0","rollout":{"percent":25,"ring":"pilot"},
            "artifacts":{
              "windows-x64":{"url":"http://127.0.0.1:8470/update/0.4.2/qiro-player-windows-x64.zip",
                             "sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08","size":48234511},
              "linux-x64":{"url":"http://127.0.0.1:8470/update/0.4.2/qiro-player-linux-x64.zip",
                           "sha256":"60303ae22b998861bce3b28f33eec1be758a213c86c93c076dbe9f558c11c752","size":51022932}},
            "notes":"Wartungsversion: Uhrzeit-Spot, Größere Schriften im Ticker"})");
        QByteArray secret;
        const QByteArray publicKey = newPublicKey(&secret);
        const QByteArray message = canonicalSignedBytes(manifest);
        QByteArray signature(crypto_sign_BYTES, 0);
        crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(message.constData()), quint64(message.size()),
                             reinterpret_cast<const unsigned char *>(secret.constData()));
        manifest["signature"] = "ed25519:" + signature.toBase64().toStdString();
        out.text = QByteArray::fromStdString(manifest.dump(2));
        out.pinnedKey = {publicKey};
        out.threeKeys = {newPublicKey(), newPublicKey(), publicKey};
        if (!verifyManifestSignature(*UpdateManifest::parse(out.text), out.pinnedKey))
            std::abort();
        return out;
    }();
    return f;
}

// What the engine does with a fetched manifest text, start to end.
void BM_ParseAndVerify(benchmark::State &state)
{
    const Fixture &f = fixture();
    const QList<QByteArray> &keys = state.range(0) == 1 ? f.pinnedKey : f.threeKeys;
    for (auto _ : state) {
        const auto object = UpdateManifest::parseObject(f.text);
        const bool valid = verifyObjectSignature(*object, keys);
        const auto manifest = UpdateManifest::fromObject(*object);
        benchmark::DoNotOptimize(valid);
        benchmark::DoNotOptimize(manifest);
    }
    state.SetLabel(state.range(0) == 1 ? "one pinned key" : "three pinned keys, the last one signed");
}
BENCHMARK(BM_ParseAndVerify)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

void BM_Parse(benchmark::State &state)
{
    const Fixture &f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(UpdateManifest::parse(f.text));
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMicrosecond);

void BM_CanonicalBytes(benchmark::State &state)
{
    const json object = *UpdateManifest::parseObject(fixture().text);
    for (auto _ : state)
        benchmark::DoNotOptimize(canonicalSignedBytes(object));
}
BENCHMARK(BM_CanonicalBytes)->Unit(benchmark::kMicrosecond);

// The signature check on an already parsed manifest (canonical bytes and Ed25519).
void BM_VerifyParsed(benchmark::State &state)
{
    const Fixture &f = fixture();
    const auto manifest = *UpdateManifest::parse(f.text);
    for (auto _ : state)
        benchmark::DoNotOptimize(verifyManifestSignature(manifest, f.pinnedKey));
}
BENCHMARK(BM_VerifyParsed)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

/*
 * Each setting is the environment variable when it is set, even to an empty string, or else the
 * default compiled in from build_defaults.h. Nothing is cached, so every call reads the
 * environment again.
 */
#include "build_settings.h"

#include "build_defaults.h"

#include <QtGlobal>

namespace build_settings {
namespace {

QString setting(const char *name, const char *fallback)
{
    if (qEnvironmentVariableIsSet(name))
        return qEnvironmentVariable(name);
    return QString::fromUtf8(fallback);
}

} // namespace

QString serviceUrl() { return setting("QIRO_SERVICE_URL", QIRO_DEFAULT_SERVICE_URL); }
QString serviceNamespace() { return setting("QIRO_SERVICE_NAMESPACE", QIRO_DEFAULT_SERVICE_NAMESPACE); }
QString updateManifestUrl() { return setting("QIRO_UPDATE_MANIFEST_URL", QIRO_DEFAULT_UPDATE_MANIFEST_URL); }

QStringList updatePublicKeys()
{
    QStringList keys;
    // Empty pieces are dropped: "k1, ,k2," yields two keys, and an empty variable yields none.
    const auto parts = setting("QIRO_UPDATE_PUBLIC_KEYS", QIRO_DEFAULT_UPDATE_PUBLIC_KEYS).split(u',');
    for (const QString &p : parts) {
        const QString k = p.trimmed();
        if (!k.isEmpty())
            keys << k;
    }
    return keys;
}

QString supportPin() { return setting("QIRO_SUPPORT_PIN", QIRO_DEFAULT_SUPPORT_PIN); }
QString logUploadSecret() { return setting("QIRO_LOG_UPLOAD_SECRET", QIRO_DEFAULT_LOG_UPLOAD_SECRET); }
// Trimmed, so a value made only of spaces also means disabled.
QString dailyRestart() { return setting("QIRO_DAILY_RESTART", QIRO_DEFAULT_DAILY_RESTART).trimmed(); }
QString installerUrl() { return setting("QIRO_INSTALLER_URL", QIRO_DEFAULT_INSTALLER_URL); }
QString referenceUrl() { return setting("QIRO_REFERENCE_URL", QIRO_DEFAULT_REFERENCE_URL); }
QString speedTestUrl() { return setting("QIRO_SPEEDTEST_URL", QIRO_DEFAULT_SPEEDTEST_URL); }

std::optional<int> minPollSeconds()
{
    bool ok = false;
    // There is no compiled default here: unset, "0", "-5" and "abc" all give none. Surrounding
    // spaces are trimmed, so " 30 " gives 30.
    const int seconds = qEnvironmentVariable("QIRO_MIN_POLL_SECONDS").trimmed().toInt(&ok);
    if (ok && seconds >= 1)
        return seconds;
    return std::nullopt;
}

QString playerVersion() { return setting("QIRO_PLAYER_VERSION", QIRO_PLAYER_VERSION); }

} // namespace build_settings

#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Settings fixed when the player is built. Each one can be overridden at run time by the
// environment variable of the same name (QIRO_SERVICE_URL, …), so the demo, the tests and a
// deployment can point the player elsewhere without a rebuild. An environment variable that is
// set but empty counts as set (an empty QIRO_DAILY_RESTART disables the daily restart).
//
// The PIN, the upload secret and the update keys are secrets: never log or show them.
namespace build_settings {

QString serviceUrl();          // QIRO_SERVICE_URL
QString serviceNamespace();    // QIRO_SERVICE_NAMESPACE, ends with "/"
QString updateManifestUrl();   // QIRO_UPDATE_MANIFEST_URL
QStringList updatePublicKeys(); // QIRO_UPDATE_PUBLIC_KEYS, comma separated Base64 keys
QString supportPin();          // QIRO_SUPPORT_PIN
QString logUploadSecret();     // QIRO_LOG_UPLOAD_SECRET
QString dailyRestart();        // QIRO_DAILY_RESTART, "" = disabled
QString installerUrl();        // QIRO_INSTALLER_URL
QString referenceUrl();        // QIRO_REFERENCE_URL
QString speedTestUrl();        // QIRO_SPEEDTEST_URL

// QIRO_MIN_POLL_SECONDS: another least number of seconds between two regular polls of the
// service, for accelerated runs on a test bench. Empty (the player's own floor holds) when the
// variable is not set or is not a whole number of at least 1.
std::optional<int> minPollSeconds();

// The program version ("0.1.0"); QIRO_PLAYER_VERSION overrides it (the update tests run one
// build as two versions).
QString playerVersion();

} // namespace build_settings

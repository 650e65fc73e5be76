/*
 * Turns the launcher's argument list into LauncherOptions and computes the crash back-off.
 * parseLauncherArguments walks the list once and accepts only the five named options, each
 * followed by a value. Everything after "--" is handed to the player unchanged. The first bad
 * argument ends parsing with a German message in place of options. nextBackoffMs is a pure step
 * function that the core feeds with its last wait and the crashed run's length.
 */
#include "launcher_options.h"

#include <algorithm>
#include <optional>
#include <cmath>

namespace {

// A whole number of milliseconds in [minimum, one day]; none for anything else.
std::optional<int> parseMs(const QString &text, int minimum)
{
    // toLongLong refuses fractions and trailing text, so "1.5" or "10ms" gives none rather than a
    // truncated value; the upper bound also keeps the later cast to int lossless.
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok || value < minimum || value > 86'400'000)
        return std::nullopt;
    return static_cast<int>(value);
}

} // namespace

QString launcherUsage()
{
    return QStringLiteral(
        "Aufruf: qiro-launcher [--root <Ordner>] [--health-timeout <s>] [--backoff-ms <ms>]\n"
        "                      [--backoff-max-ms <ms>] [--stable-run-ms <ms>] [-- <Player-Argumente>]\n");
}

std::variant<LauncherOptions, QString> parseLauncherArguments(const QStringList &arguments)
{
    LauncherOptions options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &name = arguments.at(i);
        // Anything after "--" goes to the player, even text that looks like a launcher option.
        if (name == QLatin1String("--")) {
            options.playerArguments = arguments.mid(i + 1);
            break;
        }
        const bool known = name == QLatin1String("--root") || name == QLatin1String("--health-timeout")
            || name == QLatin1String("--backoff-ms") || name == QLatin1String("--backoff-max-ms")
            || name == QLatin1String("--stable-run-ms");
        if (!known)
            return QStringLiteral("Unbekanntes Argument: %1").arg(name);
        // Checked before the ++i below, so a name given as the last argument reports a missing
        // value instead of reading past the list.
        if (i + 1 >= arguments.size())
            return QStringLiteral("%1 braucht einen Wert").arg(name);
        const QString value = arguments.at(++i);
        const QString bad = QStringLiteral("Ungültiger Wert für %1: %2").arg(name, value);
        if (name == QLatin1String("--root")) {
            if (value.isEmpty())
                return bad;
            options.root = value;
        } else if (name == QLatin1String("--health-timeout")) {
            // Seconds, fractions allowed (tests use short limits).
            bool ok = false;
            const double seconds = value.toDouble(&ok);
            if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > 86'400)
                return bad;
            // Rounds to whole milliseconds: 0.0004 s rounds to 0 ms and std::max lifts it to 1, so
            // a positive timeout never becomes zero.
            options.healthTimeoutMs = std::max(1, static_cast<int>(std::lround(seconds * 1000)));
        } else {
            const std::optional<int> ms = parseMs(value, 1);
            if (!ms)
                return bad;
            if (name == QLatin1String("--backoff-ms"))
                options.backoffInitialMs = *ms;
            else if (name == QLatin1String("--backoff-max-ms"))
                options.backoffMaxMs = *ms;
            else
                options.stableRunMs = *ms;
        }
    }
    // Runs after all options are read, so "--backoff-ms 90000" on its own raises the default cap
    // of 60000 to 90000 rather than leaving a cap below the first wait.
    options.backoffMaxMs = std::max(options.backoffMaxMs, options.backoffInitialMs);
    return options;
}

int nextBackoffMs(int previousMs, qint64 ranMs, const LauncherOptions &options)
{
    // With the defaults: previous 0 gives 1000; previous 1000 after a 3 s run gives 2000; previous
    // 32000 gives 64000, capped to 60000; any run of 600000 ms or more starts over at 1000.
    if (previousMs <= 0 || ranMs >= options.stableRunMs)
        return options.backoffInitialMs;
    // Doubled in 64 bits, so a previous wait near the int maximum cannot overflow before the cap
    // is applied.
    const qint64 doubled = 2 * static_cast<qint64>(previousMs);
    return static_cast<int>(std::min<qint64>(doubled, options.backoffMaxMs));
}

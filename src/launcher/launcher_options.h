#pragma once

// The launcher's command line and its back-off rule: plain data and pure functions.

#include <QString>
#include <QStringList>

#include <variant>

struct LauncherOptions
{
    // The installation folder holding a/, b/ and the pointer files; empty: the folder of the
    // launcher's own executable.
    QString root;
    // Passed unchanged to every player start (everything after "--").
    QStringList playerArguments;
    // How long a trial start may take to write its health mark.
    int healthTimeoutMs = 120'000;
    // How often the health mark is looked at during a trial start.
    int healthPollMs = 250;
    // First wait before restarting a crashed player; doubled per crash up to backoffMaxMs.
    int backoffInitialMs = 1'000;
    int backoffMaxMs = 60'000;
    // A player that ran this long counts as healthy again: the next crash waits backoffInitialMs.
    int stableRunMs = 600'000;
    // Between asking the player to end and killing it.
    int killGraceMs = 5'000;
};

// The usage text printed for a bad command line.
QString launcherUsage();

// Parses the launcher's arguments (without the program name):
//   [--root <dir>] [--health-timeout <s>] [--backoff-ms <ms>] [--backoff-max-ms <ms>]
//   [--stable-run-ms <ms>] [-- <player arguments…>]
// The options or a German error text.
std::variant<LauncherOptions, QString> parseLauncherArguments(const QStringList &arguments);

// The wait before the next start after a crash: `previousMs` is the wait used last time (0 when
// none yet), `ranMs` how long the crashed player ran. Doubles up to the cap; starts over at the
// initial wait after a run of at least stableRunMs.
int nextBackoffMs(int previousMs, qint64 ranMs, const LauncherOptions &options);

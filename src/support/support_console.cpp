#include "support/support_console.h"

#include "support/metrics_sampler.h"

SupportConsole::SupportConsole(MetricsSampler *sampler, std::function<SupportConsoleInputs()> inputs,
                               const Clock &clock, std::function<void(const QString &)> log, QObject *parent)
    : QObject(parent)
{
    Q_UNUSED(sampler);
    Q_UNUSED(inputs);
    Q_UNUSED(clock);
    Q_UNUSED(log);
}

SupportConsole::~SupportConsole() = default;

void SupportConsole::rebuild()
{
    emit changed();
}

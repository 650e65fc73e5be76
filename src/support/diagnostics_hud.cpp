#include "support/diagnostics_hud.h"

#include "support/metrics_sampler.h"

DiagnosticsHud::DiagnosticsHud(MetricsSampler *sampler, std::function<HudFacts()> facts, QObject *parent)
    : QObject(parent)
{
    Q_UNUSED(sampler);
    Q_UNUSED(facts);
}

DiagnosticsHud::~DiagnosticsHud() = default;

void DiagnosticsHud::rebuild()
{
    emit changed();
}

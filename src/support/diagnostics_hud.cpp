/*
 * Keeps the HUD's three QML properties in step with hud::build. Each rebuild pulls the sampler's
 * newest sample, the probes' process counts and the shell's facts, turns the result into level
 * names and variant maps, and emits changed once. The constructor attaches to the sampler and the
 * destructor detaches, so the sampler's attachment follows the HUD's lifetime.
 */
#include "support/diagnostics_hud.h"

#include "support/hud_rows.h"
#include "support/metrics_sampler.h"
#include "support/system_probes.h"

#include <QVariantMap>

DiagnosticsHud::DiagnosticsHud(MetricsSampler *sampler, std::function<HudFacts()> facts, QObject *parent)
    : QObject(parent)
    , _sampler(sampler)
    , _facts(std::move(facts))
    , _probes(SystemProbes::platform())
{
    if (_sampler) {
        connect(_sampler, &MetricsSampler::changed, this, &DiagnosticsHud::rebuild);
        _sampler->attach();
    }
    // Fills the properties at once rather than waiting for the first sampler change.
    rebuild();
}

DiagnosticsHud::~DiagnosticsHud()
{
    if (_sampler) {
        // The QPointer is null once the sampler has been destroyed, so neither step runs then.
        disconnect(_sampler, nullptr, this, nullptr);
        _sampler->detach();
    }
}

void DiagnosticsHud::setProbes(std::shared_ptr<SystemProbes> probes)
{
    _probes = std::move(probes);
}

void DiagnosticsHud::rebuild()
{
    const std::optional<MetricSample> sample = _sampler ? _sampler->latest() : std::nullopt;
    const std::optional<system_probes::ProcessStats> stats = _probes ? _probes->processStats() : std::nullopt;
    const hud::Content content = hud::build(sample, stats, _facts ? _facts() : HudFacts{});

    _level = hud::levelName(content.level);
    _rows.clear();
    for (const hud::Row &row : content.rows)
        _rows.append(QVariantMap{{QStringLiteral("label"), row.label},
                                 {QStringLiteral("value"), row.value},
                                 {QStringLiteral("level"), hud::levelName(row.level)}});
    _errorLines = content.errorLines;
    emit changed();
}

/*
 * Hands each sequencer a numbered callback that forwards its events while the gate is open and
 * records the ad-hoc spot it started. close sends an end event for each recorded spot and then
 * silences every callback.
 */
#include "proof_of_play_gate.h"

#include <utility>

namespace stage {

ProofOfPlayGate::ProofOfPlayGate(Sink sink)
    : _sink(std::move(sink))
{
}

ProofOfPlayGate::Sink ProofOfPlayGate::forSequencer()
{
    const int sequencer = _nextSequencer++;
    return [gate = shared_from_this(), sequencer](const PlayerEvent &event) {
        if (!gate->_open)
            return;
        // Any event other than start clears the sequencer's record.
        if (event.eventType == PlayerEvent::start)
            gate->_visible.insert_or_assign(sequencer, event.eventInfo);
        else
            gate->_visible.erase(sequencer);
        if (gate->_sink)
            gate->_sink(event);
    };
}

void ProofOfPlayGate::close()
{
    if (!_open)
        return;
    _open = false;
    // The map is taken out first, so it is already empty while the sink runs.
    const std::map<int, AdHocEventInfo> visible = std::exchange(_visible, {});
    if (!_sink)
        return;
    for (const auto &[sequencer, info] : visible)
        _sink(PlayerEvent(info, PlayerEvent::end));
}

} // namespace stage

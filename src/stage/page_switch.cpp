/*
 * Queues proof-of-play events from wrapped sinks while holding. release replays them in arrival
 * order and then passes later events straight on; drop discards queued and later events.
 */
#include "page_switch.h"

namespace stage {

HeldProofOfPlay::Sink HeldProofOfPlay::wrap(Sink sink)
{
    return [hold = shared_from_this(), sink = std::move(sink)](const PlayerEvent &event) {
        switch (hold->_mode) {
        case Mode::holding:
            hold->_held.emplace_back(sink, event);
            break;
        case Mode::passing:
            if (sink)
                sink(event);
            break;
        case Mode::dropping:
            break;
        }
    };
}

void HeldProofOfPlay::release()
{
    if (_mode != Mode::holding)
        return;
    // The mode switches before the replay, so an event that a sink raises during the replay passes
    // straight on.
    _mode = Mode::passing;
    for (const auto &[sink, event] : std::exchange(_held, {}))
        if (sink)
            sink(event);
}

void HeldProofOfPlay::drop()
{
    _mode = Mode::dropping;
    _held.clear();
}

} // namespace stage

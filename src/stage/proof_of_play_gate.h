#pragma once

// Between the stage's sequencers and the owner's proof-of-play callback: passes the sequencers'
// events on while the stage runs, keeps account of which ad-hoc spot each sequencer shows, and
// on close ends those spots at once and drops whatever comes later. Sequencers end their spot
// when they are destroyed, which for a stage that is going may be long after its owner has moved
// on. Shared with the sequencers' callbacks, which may outlive the stage. UI thread only.

#include "library/play_event.h"

#include <functional>
#include <map>
#include <memory>

namespace stage {

class ProofOfPlayGate : public std::enable_shared_from_this<ProofOfPlayGate>
{
public:
    using Sink = std::function<void(const PlayerEvent &)>;

    explicit ProofOfPlayGate(Sink sink);

    // The callback for one new sequencer.
    Sink forSequencer();
    // Ends every visible ad-hoc spot through the sink (in the order the sequencers were made)
    // and lets nothing through afterwards. Safe to call twice.
    void close();
    bool isOpen() const { return _open; }

private:
    Sink _sink;
    bool _open = true;
    int _nextSequencer = 0;
    std::map<int, AdHocEventInfo> _visible; // by sequencer
};

} // namespace stage

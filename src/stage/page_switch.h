#pragma once

// What the stage needs to prepare a page while the previous one stays on screen: how long it
// waits for the page's regions to draw (each sequencer tells, `RegionContent::firstDrawn`), and
// proof of play held back until the page is shown. UI thread only.

#include "library/play_event.h"

#include <chrono>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace stage {

// How long a prepared page may wait for its regions before it is shown anyway.
inline constexpr std::chrono::milliseconds pageReadyAtLatest{1500};

// The proof-of-play events of the sequencers of a page being prepared: held while the page is
// not shown, then passed on in order (release), or forgotten with everything that comes later
// when the page is never shown (drop).
class HeldProofOfPlay : public std::enable_shared_from_this<HeldProofOfPlay>
{
public:
    using Sink = std::function<void(const PlayerEvent &)>;

    // `sink` behind the hold.
    Sink wrap(Sink sink);
    void release();
    void drop();

private:
    enum class Mode { holding, passing, dropping };
    Mode _mode = Mode::holding;
    std::vector<std::pair<Sink, PlayerEvent>> _held;
};

} // namespace stage

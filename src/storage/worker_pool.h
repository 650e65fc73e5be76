#pragma once

class QThreadPool;

// The threads for the player's own background work (hashing and unpacking downloads, building
// the library, reading files ahead). Kept apart from Qt's global pool, which Qt itself uses
// for its own parallel work (the raster engine splits large blends across it), so neither
// waits behind the other and the global pool can be sized for drawing alone.
namespace worker_pool {

QThreadPool &instance();

} // namespace worker_pool

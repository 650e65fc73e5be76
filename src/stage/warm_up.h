#pragma once

// Decoding the pictures a page shows first before it goes on screen, so that it appears whole.

#include "library/model.h"
#include "stage/page.h"

#include <qcoro/qcorotask.h>

#include <chrono>

namespace stage {

// The longest a navigation waits for its pictures.
inline constexpr std::chrono::milliseconds warmUpLimit{1500};

// Decodes the page's layout background, the regions' background pictures and the first picture
// of each region whose first view is an image, each into the decoded-image cache at the size its
// view will ask for at `scale` (the views compute the same boxes). Before the window has a size
// (`scale` 0) the files are only read into memory. Waits for the decodes at most warmUpLimit;
// errors and the limit are ignored (what is not ready yet is decoded when the view asks for
// it). The decodes run side by side on the worker pool. `library` and `page` are read only
// before the wait. Nothing is decoded for a page without layout or whose body cannot be read.
QCoro::Task<void> warmUp(const Library &library, const Page &page, double scale);

} // namespace stage

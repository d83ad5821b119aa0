// The frozen layer of a window: a native picture laid over the window's web view,
// so a window can come up showing a picture the moment it exists, before its page
// has drawn anything. The page is hidden under the layer until `reveal_page`; the
// layer is dropped whenever the window is hidden, so a later show never brings
// back an earlier picture. Pointer input made on the window while the layer
// shows waits and reaches the page at `reveal_page` (dropped if the window hides
// first): a drag begun on the picture is not lost on a page that cannot take it yet.
//
// Thread safety: both calls are safe from any thread (they run on the main thread
// and wait for it). A shell without such a layer answers an error.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "util/result.h"

namespace tl::shell {

class App;
class Window;

// A picture for the layer: opaque pixels as 32-bit words 0xFFRRGGBB, row by row;
// it is stretched over the whole client area of the window.
struct FrozenPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> argb;
  // Or the picture on the X server already: a pixmap of the window's depth that is also
  // the window's background (`argb` stays empty). The layer takes it off the window when
  // it is dropped; the pixmap stays its maker's (the next still is written into it).
  uint64_t still = 0;
};

// Lays `picture` over the window's web view (replacing a picture laid before).
Status show_frozen_layer(App& app, Window& window, std::shared_ptr<const FrozenPicture> picture);
// Takes the layer away: the page's own drawing shows again.
Status reveal_page(App& app, Window& window);

}  // namespace tl::shell

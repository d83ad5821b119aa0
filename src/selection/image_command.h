// `selection_image`: the frozen picture of capture `id` as JPEG bytes. The
// encoding runs on the runtime's blocking pool; the caller (a command task)
// waits for it. Safe from any thread except the main thread (it blocks).
#pragma once

#include <cstdint>
#include <vector>

#include "util/result.h"

namespace tl::shell {
class App;
}

namespace tl::selection {

// The JPEG bytes, or "Aufnahme …", "JPEG-Kodierung fehlgeschlagen: {}" or the pool's failure text.
Result<std::vector<uint8_t>> selection_image_command(shell::App& app, uint64_t id);

}  // namespace tl::selection

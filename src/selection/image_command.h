// `selection_image`: the frozen picture of capture `id` as JPEG bytes. Its
// encoding runs on the runtime's blocking pool; `answer` is called once, from
// that pool, with the bytes or the rejection text. Safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "util/result.h"

namespace tl::shell {
class App;
}

namespace tl::selection {

void selection_image_command(shell::App& app, uint64_t id,
                             std::function<void(Result<std::vector<uint8_t>>)> answer);

}  // namespace tl::selection

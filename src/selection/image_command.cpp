/*
 * Passes the encoding to the blocking pool and waits for it in `get()`; a std::exception raised by
 * handing over or waiting comes back as an error result.
 */
#include "selection/image_command.h"

#include <exception>

#include "capture/jpeg.h"
#include "capture/state.h"
#include "shell/app.h"
#include "shell/runtime.h"

namespace tl::selection {

Result<std::vector<uint8_t>> selection_image_command(shell::App& app, uint64_t id) {
  auto& state = app.state<capture::CaptureState>();
  try {
    return shell::Runtime::global().blocking([&state, id] { return capture::encode_selection_jpeg(state, id); }).get();
  } catch (const std::exception& e) {
    return err(std::string("Hintergrundarbeit ohne Ergebnis beendet: ") + e.what());
  }
}

}  // namespace tl::selection

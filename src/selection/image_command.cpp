#include "selection/image_command.h"

#include <exception>

#include "capture/jpeg.h"
#include "capture/state.h"
#include "shell/app.h"
#include "shell/runtime.h"

namespace tl::selection {

void selection_image_command(shell::App& app, uint64_t id, std::function<void(Result<std::vector<uint8_t>>)> answer) {
  shell::App* handle = &app;
  shell::Runtime::global().spawn_blocking([handle, id, answer = std::move(answer)] {
    try {
      answer(capture::encode_selection_jpeg(handle->state<capture::CaptureState>(), id));
    } catch (const std::exception& e) {
      answer(err(std::string("Hintergrundarbeit fehlgeschlagen: ") + e.what()));
    }
  });
}

}  // namespace tl::selection

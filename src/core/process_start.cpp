#include "core/process_start.h"

#include <string>

#include "ai/key.h"

namespace tl::core {

Result<ProcessStart> start_process(platform::WindowManager& screen) {
  // The API key leaves the environment before any thread or child process exists, so that
  // no helper process (web, network, sandbox, proxy) inherits it; the key source keeps it.
  ai::take_environment_key();

  // The program file, arguments and environment, for a restart (read before an update may
  // replace the file, and before the tuning below sets variables meant for this process only).
  auto image = shell::services::ProgramImage::current();
  if (!image) return Error{image.error()};
  // A restart hands the key to the new image the way this one got it.
  if (auto key = ai::environment_key()) image->restored_env.push_back(std::string(ai::kKeyVariable) + "=" + *key);
  // Also for a restart whose image names no environment of its own.
  shell::services::keep_start_environment(*image);

  ProcessTuning tuning = apply_process_tuning(screen);
  return ProcessStart{std::move(*image), std::move(tuning)};
}

}  // namespace tl::core

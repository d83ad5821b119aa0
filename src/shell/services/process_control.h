// Process control (`plugin:process|exit`, `plugin:process|restart`).
//
// Exit saves the window state and ends the process through the application.
// Restart saves the window state, releases the single-instance guard, marks every
// descriptor of the process close-on-exec and executes the program's own file in
// place (same process id, same arguments, the environment the program was started
// with), so exactly one instance runs after it.
//
// Thread safety: `exit` and `restart` are meant for the main thread (the bridge
// calls services there). `ProgramImage::current` reads the environment, so it belongs
// to the start, before any thread exists (a change to the environment would race it);
// the other image helpers are safe from any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/service.h"
#include "util/result.h"

namespace tl::shell::services {

// The program file, its arguments and its environment, as read at start (before an update
// may replace the file, and before the program sets variables for itself).
struct ProgramImage {
  std::string path;
  std::vector<std::string> argv;
  // "NAME=value" entries: the environment as it was when the image was read. The new image
  // gets these (not the environment of the moment), so what the program set for itself
  // after reading the image stays with this process. Absent: the environment the program was
  // started with (see `keep_start_environment`).
  std::optional<std::vector<std::string>> environment;
  // "NAME=value" entries the program took out of its environment at start; a restart
  // puts them back into the new image's environment only (over an entry of `environment`
  // with the same name).
  std::vector<std::string> restored_env;
  // The running program, with a copy of the process environment of this moment, less
  // DESKTOP_STARTUP_ID (the launcher's startup notification belongs to this start only).
  static Result<ProgramImage> current();
};

// Keeps the environment `image` executes with (its `environment` with its `restored_env` put
// back) as the environment the program was started with: an image without an environment of
// its own executes with it. core::start_process keeps the image it reads at start.
void keep_start_environment(const ProgramImage& image);

// Sets FD_CLOEXEC on every open descriptor above 2.
void close_descriptors_on_exec();
// Executes `image` in place with its `environment` (or the kept start environment) and
// `restored_env`; answers only when that failed. An image without an environment fails when
// no start environment was kept, rather than executing with an empty one.
Status exec_image(const ProgramImage& image);

class ProcessControl {
 public:
  virtual ~ProcessControl() = default;
  virtual void exit(int code) = 0;
  // Answers only when the restart failed.
  virtual Status restart() = 0;
};

class SystemProcessControl : public ProcessControl {
 public:
  struct Hooks {
    std::function<void()> save_state;       // before exit and restart
    std::function<void()> release_guard;    // before the program file is executed again
    std::function<void()> reacquire_guard;  // when that failed and the process goes on
    std::function<void(int)> exit;          // ends the process (the application's exit)
  };
  SystemProcessControl(ProgramImage image, Hooks hooks) : image_(std::move(image)), hooks_(std::move(hooks)) {}
  // The hooks once the application exists (before the event loop runs).
  void set_hooks(Hooks hooks) { hooks_ = std::move(hooks); }
  void exit(int code) override;
  Status restart() override;

 private:
  ProgramImage image_;
  Hooks hooks_;
};

class ProcessService : public ShellService {
 public:
  explicit ProcessService(std::shared_ptr<ProcessControl> control) : control_(std::move(control)) {}
  bool handle(const std::string& command, CommandCall& call, App& app) override;

 private:
  std::shared_ptr<ProcessControl> control_;
};

}  // namespace tl::shell::services

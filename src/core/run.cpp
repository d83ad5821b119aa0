#include "core/run.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>

#include "ai/key.h"
#include "ai/mod.h"
#include "context/app_context.h"
#include "context/page_table.h"
#include "core/command_table.h"
#include "core/context_thread.h"
#include "core/close_requests.h"
#include "core/rebuilt_windows.h"
#include "core/main_window.h"
#include "core/setup.h"
#include "core/process_start.h"
#include "net/http_client.h"
#include "platform/credential_store.h"
#include "platform/window_manager.h"
#include "shell/app.h"
#include "shell/application.h"
#include "shell/log.h"
#include "shell/paths.h"
#include "shell/services/file_io.h"
#include "shell/services/process_control.h"
#include "shell/services/settings_store.h"
#include "shell/services/single_instance.h"
#include "shell/services/updater/updater.h"
#include "shell/services/window_state.h"
#include "store_file/store_file.h"
#include "util/format.h"
#include "util/timeline.h"

// ---- includes of the shared-state and service owners (add yours here) ----
#include "platform/x11/x11_hotkeys.h"
#include "shortcuts/state.h"
#include "capture/run.h"
#include "capture/state.h"
#include "shortcuts/press.h"
#include "foreground/foreground.h"
#include "selection/stacking.h"
#include "selection/state.h"

namespace tl {
namespace {

using namespace shell::services;

constexpr const char* kTarget = "tessaloop_lib";
constexpr const char* kLogFileName = "tessaloop.log";

[[noreturn]] void fatal(const std::string& message) {
  TL_ERROR(kTarget, message);
  std::fprintf(stderr, "tessaloop: %s\n", message.c_str());
  std::fflush(stdout);
  std::_Exit(1);
}

std::string working_dir() {
  char buffer[PATH_MAX];
  return ::getcwd(buffer, sizeof buffer) ? buffer : "";
}

// Service 1: the running instance, or a hand-over to it and the end of this process.
std::shared_ptr<SingleInstanceGuard> take_single_instance(const ProgramImage& image) {
  auto dir = single_instance_dir();
  if (!dir) {
    TL_ERROR(kTarget, tl::format("single-instance guard unavailable: {}", dir.error()));
    return nullptr;
  }
  HandOver mine{image.argv, working_dir()};
  std::shared_ptr<SingleInstanceGuard> guard;
  auto outcome = SingleInstanceGuard::acquire(*dir, mine, &guard);
  if (!outcome) {
    // Running without the guard is better than not running at all.
    TL_ERROR(kTarget, tl::format("single-instance guard unavailable: {}", outcome.error()));
    return nullptr;
  }
  if (*outcome == SingleInstanceGuard::Outcome::HandedOver) {
    TL_INFO(kTarget, "another instance is running; handed over to it");
    std::fflush(nullptr);
    std::_Exit(0);  // before any window, shortcut or service exists
  }
  if (*outcome == SingleInstanceGuard::Outcome::NotAnswered) {
    // A second full instance would fight the first one for the shortcuts: never start one.
    std::fprintf(stderr, "tessaloop: another instance is running but did not take the hand-over on %s; not starting a second one\n",
                 (*dir + "/instance.sock").c_str());
    std::fflush(nullptr);
    std::_Exit(1);
  }
  return guard;
}

// Service 2: the process logger, to standard output and the log file.
void start_logging() {
  log::Options options;
  options.to_stdout = true;
  options.max_file_bytes = 40000;
  auto dir = shell::app_log_dir();
  if (dir && shell::ensure_dir(*dir)) options.file_path = *dir + "/" + kLogFileName;
  log::init(options);
  if (!dir) TL_WARN(kTarget, tl::format("no log file: {}", dir.error()));
}

}  // namespace

void run() {
  // First of all, before any thread, GTK or WebKit: the API key out of the environment, the
  // program image for a restart (with the environment as the user gave it), the process tuning.
  auto start = core::start_process(*platform::make_x11_window_manager());
  if (!start) fatal(tl::format("cannot read the program image: {}", start.error()));
  const ProgramImage& image = start->image;

  // ---- service 1: single-instance guard (first of all) ----
  std::shared_ptr<SingleInstanceGuard> guard = take_single_instance(image);

  // ---- service 2: logging ----
  start_logging();
  TL_INFO(kTarget, tl::format("starting Quorvane {} (pid {})", TL_VERSION, ::getpid()));
  TL_INFO(kTarget, guard ? "service single-instance: running instance" : "service single-instance: unavailable");
  TL_INFO(kTarget, "service log: ready");
  TL_INFO(kTarget, core::describe(start->tuning));

  // ---- step 1: TLS and libcurl, once for the process ----
  try {
    net::global_init();
  } catch (const std::exception& e) {
    TL_WARN(kTarget, tl::format("libcurl could not be initialised: {}", e.what()));
  }

  // ---- steps 2 and 3: the shared HTTP client and the AI state (AI) ----
  // A client that cannot be built stops the program here; the base URL in use is logged.
  std::shared_ptr<ai::AiState> ai_state = ai::create_ai_state();
  // The API key's store: the process-wide Secret Service store, created at its first use.
  ai::set_credential_store_provider([]() -> platform::CredentialStore& { return platform::default_credential_store(); });

  // ---- step 4: the application builder ----
  shell::ApplicationBuilder builder;

  // ---- step 5: shell services, in this order ----
  auto data_dir = shell::app_data_dir();
  if (!data_dir) TL_WARN(kTarget, tl::format("no application-data folder: {}", data_dir.error()));
  // A save cut off mid-write (the process killed) leaves its temporary file beside the file.
  if (data_dir)
    for (const char* name : {"settings.json", kWindowStateFile})
      if (size_t removed = remove_left_over_temp_files(*data_dir + "/" + name))
        TL_INFO(kTarget, tl::format("removed {} left-over temporary file(s) of {}", removed, name));

  // Service 3: settings store, written through serialize_store.
  auto store = std::make_shared<SettingsStore>(data_dir, store_file::serialize_store);
  builder.service("store", std::make_shared<StoreService>(store));
  TL_INFO(kTarget, "service store: registered");

  // Service 4: global hotkey service, without shortcuts or a global handler (shortcuts).
  builder.hotkeys(platform::make_x11_hotkey_service());
  TL_INFO(kTarget, "service hotkeys: registered");

  // Service 5: updater (its configuration comes with the application context below).
  auto updater_service = std::make_shared<UpdaterService>();
  builder.service("updater", updater_service);
  TL_INFO(kTarget, "service updater: registered");

  // Service 6: process control.
  auto process = std::make_shared<SystemProcessControl>(image, SystemProcessControl::Hooks{});
  builder.service("process", std::make_shared<ProcessService>(process));
  TL_INFO(kTarget, "service process: registered");

  // Service 7: window-state persistence (only `main`).
  auto window_state = std::make_shared<WindowStateStore>(data_dir);
  builder.service("window-state", std::make_shared<WindowStateService>(window_state));
  TL_INFO(kTarget, "service window-state: registered");

  // ---- step 6: shared states, in this order ----
  // State 1: ShortcutFailures (shortcuts).
  builder.manage(std::make_shared<shortcuts::ShortcutFailures>());

  // State 2: AiState (AI).
  builder.manage(ai_state);

  // State 3: CaptureState (capture).
  builder.manage(std::make_shared<capture::CaptureState>());

  // State 4: SelectionState (capture).
  builder.manage(std::make_shared<selection::SelectionState>());

  // State 5: OverlayForeground (capture).
  builder.manage(std::make_shared<foreground::OverlayForeground>());
  // A capture press runs the capture on its own thread.
  shortcuts::set_capture_trigger(&capture::trigger_capture);

  // ---- step 7: hooks ----
  builder.command_handler([](shell::CommandCall call, shell::App& app) { return core::invoke_handler(std::move(call), app); });
  builder.setup([](shell::App& app) { return core::setup(app); });
  // A capture whose events the overlay's page never took ends as a failure the overlay shows.
  builder.given_up_event(&capture::on_event_given_up);
  builder.window_event([window_state](shell::App& app, shell::Window& window, shell::WindowEvent& event) {
    core::on_window_event(app, window, event);
    core::on_close_requested(app, window, event);
    core::on_window_rebuilt(app, window, event, window_state.get());
    selection::on_stacking_event(app, window, event);
    window_state->on_window_event(app, window, event);
  });

  // ---- step 8: the application context ----
  auto context = core::build_context_on_large_stack(
      [] { return context::generated_context(context::embedded_page_table()); });
  const auto& updater_config = context->config.updater;
  updater_service->set_updater(std::make_shared<Updater>(UpdaterConfig{
      updater_config.endpoints, updater_config.pubkey, context->config.identity.version, "linux-x86_64", image.path}));

  timeline::mark("start: application context built");
  // ---- step 9: the application ----
  auto built = builder.build(context);
  if (!built) fatal(tl::format("building the application failed: {}", built.error()));
  std::unique_ptr<shell::Application> application = std::move(*built);
  shell::App& app = application->app();

  timeline::mark("start: application built");
  // ---- step 10: no accessory policy on X11: `main` stays out of the taskbar and pager ----
  core::apply_accessory_policy(app);
  if (auto s = window_state->restore(app, core::kMainWindowLabel, kStateAll); !s)
    TL_WARN(kTarget, tl::format("could not restore the main window: {}", s.error()));

  // Exit and restart save the window state; restart frees the guard for the new image.
  auto save_state = [window_state, &app] {
    if (auto s = window_state->save(app, kStateAll); !s)
      TL_WARN(kTarget, tl::format("could not save the window state: {}", s.error()));
  };
  shell::Application* running = application.get();
  process->set_hooks({save_state,
                      [&guard] {
                        if (guard) guard->release();
                      },
                      [&guard, image] {
                        // The restart failed: this process goes on and takes the role again.
                        guard = take_single_instance(image);
                      },
                      [running](int code) { running->exit(code); }});
  application->on_exit(save_state);
  if (guard) guard->set_handler([&app](const HandOver& h) { core::on_second_instance(app, h.args, h.cwd); });

  // ---- step 11: the event loop (never returns) ----
  TL_INFO(kTarget, "event loop starting");
  application->run();
  std::abort();  // not reached: the loop ends the process (a virtual call loses [[noreturn]])
}

}  // namespace tl

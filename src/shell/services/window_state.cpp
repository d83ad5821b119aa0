/*
 * Keeps window geometry and state in a map by label and moves it between live windows, memory and
 * a JSON file. Window events only set a due time; a background thread waits for it to pass and
 * posts a save to the main thread, while `flush` and the plugin command save directly. A save
 * starts from the loaded entries, so labels without an open window survive the rewrite. `mutex_`
 * guards the maps and the due time, and it is released around window calls.
 */
#include "shell/services/window_state.h"

#include <cmath>

#include "shell/app.h"
#include "shell/application.h"
#include "shell/log.h"
#include "shell/services/file_io.h"
#include "shell/services/service_args.h"
#include "util/format.h"
#include "util/outside_json.h"

namespace tl::shell::services {
namespace {

constexpr const char* kTarget = "tessaloop_lib";

// True when the window's rectangle overlaps a monitor by any area; touching edges do not count.
// Sizes below 1 count as 1, so an entry without a size is still judged by its corner: on a monitor
// spanning 0 to 1920, x = 1919 is on it and x = 1920 is not.
bool on_some_monitor(const SavedWindow& w, const std::vector<Monitor>& monitors) {
  double width = std::max(w.width, 1.0), height = std::max(w.height, 1.0);
  for (const auto& m : monitors) {
    const auto& b = m.bounds;
    if (w.x < b.x + b.width && w.x + width > b.x && w.y < b.y + b.height && w.y + height > b.y) return true;
  }
  return false;
}

// False when the key is missing, not a number or not finite; the caller then drops the whole
// entry, so `out` must not be used after a failure.
bool read_number(const Json& o, const char* key, double& out) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number()) return false;
  out = it->get<double>();
  return std::isfinite(out);
}

// A missing or mistyped flag leaves `out` at its default, so the entry stays usable, unlike one
// with a bad number.
void read_bool(const Json& o, const char* key, bool& out) {
  auto it = o.find(key);
  if (it != o.end() && it->is_boolean()) out = it->get<bool>();
}

}  // namespace

WindowStateStore::WindowStateStore(Result<std::string> folder, std::set<std::string> deny, uint32_t flags,
                                   std::chrono::milliseconds quiet)
    : folder_(std::move(folder)), deny_(std::move(deny)), flags_(flags), quiet_(quiet) {
  // Started in the body, once every member the loop reads has been initialised.
  debouncer_ = std::thread([this] { debounce_loop(); });
}

// Stops the thread without running a save that is still due; call `flush` first to keep it.
WindowStateStore::~WindowStateStore() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  debouncer_.join();
}

std::string WindowStateStore::path() const { return folder_ ? *folder_ + "/" + kWindowStateFile : ""; }

void WindowStateStore::load() {
  std::lock_guard lock(mutex_);
  if (loaded_) return;
  // Set before reading, so a failed read is not retried; the next successful save then replaces an
  // unreadable file.
  loaded_ = true;
  if (!folder_) {
    TL_WARN(kTarget, tl::format("window state is not kept: {}", folder_.error()));
    return;
  }
  ReadProblem problem;
  auto bytes = read_own_file(path(), &problem);
  if (!bytes) {
    if (problem.kind != ReadProblem::Kind::Missing)
      TL_WARN(kTarget, tl::format("window state file ignored: {}", bytes.error()));
    return;
  }
  auto read = read_json(*bytes);
  if (!read || !read->is_object()) {
    TL_WARN(kTarget, tl::format("window state file ignored: {} is not a JSON object", path()));
    return;
  }
  const Json& root = *read;
  for (auto it = root.begin(); it != root.end(); ++it) {
    if (deny_.count(it.key()) || !it->is_object()) continue;
    SavedWindow w;
    // Negative positions are accepted, since a monitor may lie left of or above the origin;
    // negative sizes are not.
    if (!read_number(*it, "width", w.width) || !read_number(*it, "height", w.height) ||
        !read_number(*it, "x", w.x) || !read_number(*it, "y", w.y) || w.width < 0 || w.height < 0) {
      TL_WARN(kTarget, tl::format("window state of '{}' ignored: incomplete", it.key()));
      continue;
    }
    read_bool(*it, "maximized", w.maximized);
    read_bool(*it, "visible", w.visible);
    read_bool(*it, "decorated", w.decorated);
    read_bool(*it, "fullscreen", w.fullscreen);
    windows_[it.key()] = w;
  }
}

std::optional<SavedWindow> WindowStateStore::saved(const std::string& label) {
  // `load` locks `mutex_` itself and the mutex is not recursive, so this call has to come before
  // the lock.
  load();
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

Status WindowStateStore::restore(App& app, const std::string& label, uint32_t flags) {
  if (denied(label)) return {};
  auto saved_state = saved(label);
  {
    std::lock_guard lock(mutex_);
    // Tracked even when nothing is saved yet, so that the next save creates the first entry for
    // this window.
    tracked_.insert(label);
  }
  if (!saved_state) return {};
  auto window = app.window(label);
  if (!window) return err(tl::format("window '{}' not found", label));
  const SavedWindow& w = *saved_state;
  std::optional<std::string> first_error;
  // Keeps the first error but lets the remaining steps run, so one refused call does not stop the
  // rest of the restore.
  auto note = [&](const Status& s) {
    if (!s && !first_error) first_error = s.error();
  };
  if (flags & kStateDecorations) (void)window->set_decorations(w.decorated);  // a window without the capability keeps its frame
  // An entry stored while its window was hidden may still have the default size of 0; such a size
  // is not applied.
  if ((flags & kStateSize) && w.width >= 1 && w.height >= 1)
    note(window->set_size(static_cast<uint32_t>(std::lround(w.width)), static_cast<uint32_t>(std::lround(w.height))));
  if (flags & kStatePosition) {
    auto monitors = app.monitors();
    if (monitors && on_some_monitor(w, *monitors))
      note(window->set_position(static_cast<int32_t>(std::lround(w.x)), static_cast<int32_t>(std::lround(w.y))));
    else
      TL_INFO(kTarget, tl::format("saved position of '{}' lies on no monitor; dropped", label));
  }
  // Comes after size and position, so the normal geometry is set before the window is maximized or
  // made full-screen.
  if ((flags & kStateMaximized) && w.maximized) (void)window->set_maximized(true);
  if ((flags & kStateFullscreen) && w.fullscreen) note(window->set_fullscreen(true));
  if (flags & kStateVisible) {
    // A window that is to show anyway shows when its page can paint, not now.
    auto visible = window->is_visible();
    if (!w.visible) note(window->hide());
    else if (!visible || !*visible) note(window->show());
  }
  if (first_error) return err(*first_error);
  return {};
}

// Works in three steps: copy labels and entries under the lock, query the windows unlocked, then
// merge and write under the lock again. Windows that are gone or cannot tell their visibility keep
// their old entry.
Status WindowStateStore::save(App& app, uint32_t flags) {
  load();
  std::set<std::string> labels;
  std::map<std::string, SavedWindow> known;
  {
    std::lock_guard lock(mutex_);
    labels = tracked_;
    known = windows_;
  }
  // Window calls happen without our lock held: they may wait for the main thread.
  std::map<std::string, SavedWindow> fresh;
  for (const auto& label : labels) {
    if (denied(label)) continue;
    auto window = app.window(label);
    if (!window) continue;
    auto visible = window->is_visible();
    if (!visible) continue;
    // Starting from the known entry keeps every field that `flags` leaves out or a query fails to
    // deliver. With flags = 3 (size and position), for example, the stored `maximized` stays as it
    // was.
    SavedWindow w = known.count(label) ? known[label] : SavedWindow{};
    if (flags & kStateVisible) w.visible = *visible;
    // A hidden window updates its visibility alone; its geometry and other states stay as last
    // stored.
    if (*visible) {
      auto maximized = window->is_maximized();
      auto fullscreen = window->is_fullscreen();
      auto decorated = window->is_decorated();
      if (maximized && (flags & kStateMaximized)) w.maximized = *maximized;
      if (fullscreen && (flags & kStateFullscreen)) w.fullscreen = *fullscreen;
      if (decorated && (flags & kStateDecorations)) w.decorated = *decorated;
      // A maximized or full-screen window keeps the geometry it had before, to return to it.
      bool normal = !(maximized && *maximized) && !(fullscreen && *fullscreen);
      // Without an earlier entry there is no normal geometry to preserve, so even a maximized
      // window's current rectangle is recorded.
      if (normal || !known.count(label)) {
        auto rect = window->inner_rect();
        auto pos = window->position();
        if (rect && (flags & kStateSize)) {
          w.width = rect->width;
          w.height = rect->height;
        }
        if (pos && (flags & kStatePosition)) {
          w.x = pos->x;
          w.y = pos->y;
        }
      }
    }
    fresh[label] = w;
  }
  std::lock_guard lock(mutex_);
  // Merging and writing under one lock keeps concurrent saves from interleaving, and the file
  // matches the map.
  for (auto& [label, w] : fresh) windows_[label] = w;
  return write_locked();
}

// The caller must hold `mutex_`. Without a usable folder the folder's own error is returned and
// nothing is written.
Status WindowStateStore::write_locked() {
  if (!folder_) return Error{folder_.error()};
  Json root = Json::object();
  for (const auto& [label, w] : windows_) {
    if (deny_.count(label)) continue;
    root[label] = {{"width", w.width},         {"height", w.height},       {"x", w.x},
                   {"y", w.y},                 {"maximized", w.maximized}, {"visible", w.visible},
                   {"decorated", w.decorated}, {"fullscreen", w.fullscreen}};
  }
  return write_file_atomic(path(), root.dump(), 0600);
}

void WindowStateStore::on_window_event(App& app, Window& window, const WindowEvent& event) {
  using Kind = WindowEvent::Kind;
  if (event.kind != Kind::Moved && event.kind != Kind::Resized && event.kind != Kind::Shown &&
      event.kind != Kind::Hidden)
    return;
  if (denied(window.label())) return;
  {
    std::lock_guard lock(mutex_);
    tracked_.insert(window.label());
    // Each event replaces the due time: with a quiet time of 400 ms, events at 0, 100 and 300 ms
    // lead to one save at about 700 ms.
    due_ = std::chrono::steady_clock::now() + quiet_;
    due_app_ = &app;
  }
  cv_.notify_all();
}

void WindowStateStore::flush(App& app) {
  {
    std::lock_guard lock(mutex_);
    if (!due_) return;
    // Clearing the due time sends the waiting thread back to idle, so the same change is not saved
    // twice.
    due_.reset();
  }
  if (auto s = save(app, flags_); !s) TL_WARN(kTarget, tl::format("could not save the window state: {}", s.error()));
}

void WindowStateStore::debounce_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    cv_.wait(lock, [&] { return stopping_ || due_.has_value(); });
    if (stopping_) return;
    // Wait for a quiet spell: every new event moves the time on.
    while (!stopping_ && due_ && std::chrono::steady_clock::now() < *due_) cv_.wait_until(lock, *due_);
    if (stopping_) return;
    if (!due_) continue;  // flushed meanwhile
    due_.reset();
    App* app = due_app_;
    // Unlocked before posting because `save` takes `mutex_` itself. The task holds raw pointers,
    // so the store and the `App` must outlive it.
    lock.unlock();
    // Geometry is read on the main thread; nothing here waits for it.
    app->main_thread().post([this, app] {
      if (auto s = save(*app, flags_); !s)
        TL_WARN(kTarget, tl::format("could not save the window state: {}", s.error()));
    });
    lock.lock();
  }
}

// ---- plugin:window-state|… ------------------------------------------------------

bool WindowStateService::handle(const std::string& command, CommandCall& call, App& app) {
  // False leaves the responder untouched; from here on each path answers it exactly once and
  // returns true.
  if (command != "filename" && command != "save_window_state" && command != "restore_state") return false;
  auto& responder = *call.responder;
  const std::string id = "plugin:window-state|" + command;
  auto args = parse_args(call);
  if (!args) return responder.reject(args.error()), true;
  if (command == "filename") return responder.resolve(kWindowStateFile), true;

  auto flags = arg_opt_u64(*args, id, "flags");
  if (!flags) return responder.reject(flags.error()), true;
  // Absent flags mean all states, and unknown bits are cleared: 0x41 becomes 0x01, size only.
  uint32_t f = flags->value_or(kStateAll) & kStateAll;
  Status s;
  if (command == "save_window_state") {
    s = store_->save(app, f);
  } else {
    auto label = arg_string(*args, id, "label");
    if (!label) return responder.reject(label.error()), true;
    s = store_->restore(app, *label, f);
  }
  s ? responder.resolve(nullptr) : responder.reject(s.error());
  return true;
}

}  // namespace tl::shell::services

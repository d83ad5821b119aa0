#include "shortcuts/apply.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "ai/text.h"
#include "context/embedded_config.h"
#include "shell/log.h"
#include "shell/paths.h"
#include "shell/services/file_io.h"
#include "shortcuts/actions.h"
#include "shortcuts/press.h"
#include "shortcuts/validation.h"
#include "util/format.h"
#include "util/outside_json.h"
#include "util/outside_text.h"

namespace tl::shortcuts {

namespace {

constexpr const char* kTarget = "tessaloop_lib::shortcuts";

[[noreturn]] void programming_error(const char* message) {
  std::fprintf(stderr, "fatal: %s\n", message);
  std::abort();
}

// The result for one row: an accelerator text or a failure message (or both,
// when a text was read and then refused).
struct RowResult {
  std::optional<std::string> accelerator;
  std::optional<std::string> message;
  std::optional<shell::Hotkey> hotkey;  // accepted by validation and the duplicate rule
};

}  // namespace

SettingsOutcome read_shortcut_settings(const std::string& path) {
  SettingsOutcome outcome;
  // Only a regular file of sensible size, read without a call that can block: this runs
  // on the main thread at start, where a FIFO or a link to a device would hang or fill it.
  shell::services::ReadProblem problem;
  auto bytes = shell::services::read_own_file(path, &problem);
  if (!bytes) {
    using Kind = shell::services::ReadProblem::Kind;
    if (problem.kind == Kind::Missing) return outcome;  // use the defaults
    outcome.kind = SettingsOutcome::Kind::Unreadable;
    outcome.detail = problem.kind == Kind::System
                         ? format("{}: {} (os error {})", path, std::strerror(problem.os_error), problem.os_error)
                         : bytes.error();  // path, colon, blank and why it is none of our files
    return outcome;
  }
  const std::string& text = *bytes;
  if (!ai::utf8_error(text).empty()) {
    outcome.kind = SettingsOutcome::Kind::Unreadable;
    outcome.detail = format("{}: stream did not contain valid UTF-8", path);
    return outcome;
  }
  // "parse error at line 1, column 1: syntax error while parsing value - …"
  auto read = read_json(text);
  if (!read) {
    outcome.kind = SettingsOutcome::Kind::Unreadable;
    outcome.detail = format("{}: {}", path, read.error().message);
    return outcome;
  }
  const Json& root = *read;
  if (root.is_object()) {
    auto settings = root.find("settings");
    if (settings != root.end() && settings->is_object()) {
      auto shortcuts = settings->find("shortcuts");
      if (shortcuts != settings->end()) {
        outcome.kind = SettingsOutcome::Kind::Value;
        outcome.value = *shortcuts;
      }
    }
  }
  return outcome;
}

std::vector<ShortcutFailure> apply_shortcuts(shell::App& app) {
  auto& state = app.state<ShortcutFailures>();
  shell::HotkeyService& hotkeys = app.hotkeys();
  std::lock_guard apply(state.apply_lock);

  // 1. Release the previous shortcuts.
  std::vector<shell::Hotkey> old;
  {
    std::lock_guard lock(state.registered_lock);
    old.swap(state.registered);
  }
  std::vector<ShortcutFailure> failures;
  std::vector<shell::Hotkey> not_released;
  for (const auto& hotkey : old) {
    if (Status released = hotkeys.unregister_hotkey(hotkey); !released) {
      not_released.push_back(hotkey);
      failures.push_back({hotkey.canonical(), format("altes Kürzel nicht freigegeben: {}", released.error())});
    }
  }

  // 2. Read the user's shortcuts and the embedded defaults.
  SettingsOutcome settings;
  if (auto folder = shell::app_data_dir(); folder) {
    settings = read_shortcut_settings(*folder + "/settings.json");
  } else {
    settings.kind = SettingsOutcome::Kind::Unreadable;
    settings.detail = folder.error();
  }
  Json defaults;
  try {
    defaults = Json::parse(context::defaults_json());
  } catch (const Json::parse_error&) {
    programming_error("defaults.json is valid JSON");
  }

  // 3. One text or one message per row, in table order.
  std::array<RowResult, SHORTCUT_ACTIONS.size()> rows;
  for (size_t i = 0; i < SHORTCUT_ACTIONS.size(); ++i) {
    const std::string key(SHORTCUT_ACTIONS[i].key);
    auto default_text = [&]() -> std::string {
      auto shortcuts = defaults.find("shortcuts");
      if (shortcuts == defaults.end() || !shortcuts->is_object()) programming_error("defaults.json names every shortcut");
      auto text = shortcuts->find(key);
      if (text == shortcuts->end() || !text->is_string()) programming_error("defaults.json names every shortcut");
      return text->get<std::string>();
    };
    RowResult& row = rows[i];
    switch (settings.kind) {
      case SettingsOutcome::Kind::Unreadable:
        row.message = format("Einstellungen nicht lesbar: {}", settings.detail);
        break;
      case SettingsOutcome::Kind::UseDefaults:
        row.accelerator = default_text();
        break;
      case SettingsOutcome::Kind::Value:
        if (!settings.value.is_object()) {
          row.message = format("settings.shortcuts ist kein Objekt: {}",
                               quoted_value(settings.value.dump(-1, ' ', false, Json::error_handler_t::replace)));
        } else if (auto it = settings.value.find(key); it == settings.value.end()) {
          row.accelerator = default_text();
        } else if (!it->is_string()) {
          row.message =
              format("{} ist kein Text: {}", key, quoted_value(it->dump(-1, ' ', false, Json::error_handler_t::replace)));
        } else {
          row.accelerator = std::string(shell::trim_white_space(it->get_ref<const std::string&>()));
        }
        break;
    }
  }

  // 4. Validation and the duplicate rule, over all rows before any registration.
  DuplicateCheck duplicates;
  for (size_t i = 0; i < rows.size(); ++i) {
    RowResult& row = rows[i];
    if (!row.accelerator) continue;
    auto hotkey = validate_accelerator(*row.accelerator);
    if (!hotkey) {
      row.message = hotkey.error();
      continue;
    }
    if (std::string repeat = duplicates.accept(*hotkey, SHORTCUT_ACTIONS[i].key); !repeat.empty()) {
      row.message = repeat;
      continue;
    }
    row.hotkey = *hotkey;
  }

  // 5. Registration, row by row; a refusal never stops the rows after it.
  std::vector<shell::Hotkey> registered;
  for (size_t i = 0; i < rows.size(); ++i) {
    RowResult& row = rows[i];
    std::string accelerator = row.accelerator ? *row.accelerator : std::string(SHORTCUT_ACTIONS[i].key);
    if (!row.message && row.hotkey) {
      auto handler = std::make_shared<const ShortcutHandler>(ShortcutHandler{accelerator, &SHORTCUT_ACTIONS[i]});
      Status done = hotkeys.register_hotkey(*row.hotkey, make_hotkey_handler(handler, app));
      if (done) {
        registered.push_back(*row.hotkey);
        continue;
      }
      row.message = done.error();
    }
    failures.push_back({accelerator, *row.message});
    TL_ERROR(kTarget, format("shortcut {} not registered: {}", accelerator, *row.message));
  }

  // 6. Keep what is registered, and the old hotkeys that are still held.
  registered.insert(registered.end(), not_released.begin(), not_released.end());
  {
    std::lock_guard lock(state.registered_lock);
    state.registered = std::move(registered);
  }
  TL_INFO(kTarget, format("shortcuts applied, {} failure(s)", failures.size()));

  // 7. Publish, wake the waiters, tell the main page.
  {
    std::lock_guard lock(state.published_lock);
    state.published = failures;
  }
  state.applied.notify_all();
  if (Status sent = app.emit_to("main", kShortcutsApplied, failures_json(failures)); !sent)
    TL_ERROR(kTarget, format("could not send {}: {}", kShortcutsApplied, sent.error()));
  return failures;
}

}  // namespace tl::shortcuts

/*
 * Holds the program's command table and the path of a call through it. invoke_handler passes the
 * call to invoke, which finds the row by name and runs it through run_and_answer, either at once
 * on the calling thread or as a runtime task. The row's run function yields an Answer, and
 * Answer::send translates that into the matching responder call. The table is built from
 * program_rows on first use, and a duplicate or unlisted name aborts the process at that point.
 */
#include "core/command_table.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "display/monitor_area.h"
#include "overlay/commands.h"
#include "selection/image_command.h"
#include "selection/run.h"
#include "selection/types.h"
#include "core/ai_command_rows.h"
#include "core/diagnostics.h"
#include "shell/log.h"
#include "shortcut_probe/probe.h"
#include "shortcuts/commands.h"
#include "shell/runtime.h"
#include "util/outside_json.h"

namespace tl::core {

// program_commands checks each row against this list, so a new command needs its name here as well
// as a row. The check goes one way: a listed name without a row does not abort.
const std::vector<std::string_view> kCommandNames = {
    "ai_ask",
    "ai_cancel",
    "ai_set_key",
    "ai_delete_key",
    "ai_key_source",
    "ai_list_models",
    "capture_ask",
    "capture_follow_up",
    "selection_show",
    "selection_image",
    "selection_finish",
    "shortcut_probe",
    "shortcuts_apply",
    "shortcut_failures",
    "overlay_set_bounds",
    "overlay_cursor_area",
    "overlay_window_area",
    "overlay_force_topmost",
    "overlay_take_foreground",
    "overlay_restore_foreground",
    "overlay_capture_affinity",
    "existing_store_file",
    "screen_capture_access",
    "legacy_install_present",
};

// Callable only on an rvalue because the byte vector is moved out to the responder, so an Answer
// can be sent just once.
void Answer::send(shell::Responder& responder) && {
  std::visit(
      [&](auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Json>) {
          responder.resolve(v);
        } else if constexpr (std::is_same_v<T, OrderedJson>) {
          responder.resolve_ordered(v);
        } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
          responder.resolve_bytes(std::move(v));
        } else if constexpr (std::is_same_v<T, Later>) {
          // answered by the work the body started
        } else {
          // Rejection is the one alternative left here; a new kind added to the variant would need
          // its own branch above.
          responder.reject(v.value);
        }
      },
      kind_);
}

// For example, command "ai_cancel" and key "requestId" give "invalid args `requestId` for command
// `ai_cancel`: " followed by the reason.
std::string argument_refusal(std::string_view command, std::string_view key, std::string_view reason) {
  return format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string arguments_refusal(std::string_view command, std::string_view reason) {
  return format("invalid args for command `{}`: {}", command, reason);
}

std::string wrong_window_refusal(std::string_view label) { return format("nur das Auswahlfenster, nicht '{}'", label); }

CommandTable::CommandTable(std::vector<CommandRow> rows) {
  for (auto& row : rows) {
    // Looks only at the rows stored so far, so the second of two equal names is the one that
    // aborts. It has to come before the move below, which takes the name out of the row.
    if (find(row.name)) {
      std::fprintf(stderr, "fatal: command %s is in the table twice\n", row.name.c_str());
      std::abort();
    }
    // Shared ownership lets a task hold on to its row independently of the table.
    rows_.push_back(std::make_shared<const CommandRow>(std::move(row)));
  }
}

// A linear scan with exact, case-sensitive comparison; names are unique, so the first match is the
// only one.
std::shared_ptr<const CommandRow> CommandTable::find(std::string_view name) const {
  for (const auto& row : rows_)
    if (row->name == name) return row;
  return nullptr;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& row : rows_) out.push_back(row->name);
  return out;
}

namespace {

constexpr const char* kTarget = "tessaloop_lib";

// Runs a row and answers its call once, whatever the body does.
void run_and_answer(const CommandRow& row, const shell::CommandCall& call, shell::App& app) {
  // Optional because an Answer has no public constructor and so cannot start out empty. The try
  // block or one of the handlers fills it, so it holds a value when it is dereferenced below.
  std::optional<Answer> answer;
  try {
    answer.emplace(row.run(call, app));
  } catch (const std::exception& e) {
    TL_ERROR(kTarget, format("command {} failed: {}", row.name, e.what()));
    // The exception text goes to the page as well as to the log, so a body should not throw
    // messages that contain argument values.
    answer.emplace(Answer::reject(format("command `{}` failed: {}", row.name, exception_text(e))));
  } catch (...) {
    TL_ERROR(kTarget, format("command {} failed", row.name));
    answer.emplace(Answer::reject(format("command `{}` failed", row.name)));
  }
  // Tested after the body has run: without a responder the command still takes effect and only its
  // answer is dropped.
  if (!call.responder) return;
  try {
    std::move(*answer).send(*call.responder);
  } catch (const std::exception& e) {
    // An answer that cannot be written (invalid UTF-8 in a text, for one).
    TL_ERROR(kTarget, format("command {} could not answer: {}", row.name, e.what()));
    // The send may have failed before or after the responder was used, and a call takes one
    // answer, so the rejection goes out only if none was given.
    if (!call.responder->answered()) call.responder->reject(Json(format("command `{}` could not answer", row.name)));
  }
}

}  // namespace

// True means that a row was found, not that the command succeeded; for a task row it is returned
// without waiting for the body.
bool invoke(const CommandTable& table, shell::CommandCall call, shell::App& app) {
  auto row = table.find(call.name);
  if (!row) return false;
  if (row->runs == Runs::MainThread) {
    run_and_answer(*row, call, app);
    return true;
  }
  // The task can run after this function has returned, so it shares ownership of the call and the
  // row. The app is captured by reference and must outlive the task.
  auto shared_call = std::make_shared<shell::CommandCall>(std::move(call));
  shell::Runtime::global().spawn([row, shared_call, &app] { run_and_answer(*row, *shared_call, app); });
  return true;
}

// ---- the program's rows ----------------------------------------------------------
//
// One block per area; add your rows inside your block. A row exists only once
// its body does: a missing row is answered by the bridge's not-found rejection.

namespace {

std::vector<CommandRow> program_rows() {
  std::vector<CommandRow> rows;

  // -- diagnostics --
  rows.push_back(command(
      "existing_store_file", Runs::MainThread, Caller::Any,
      [](Invocation&, std::string name) {
        auto path = existing_store_file(name);
        return path ? Answer::value(std::move(path.value())) : Answer::reject(path.error());
      },
      arg::Text{"name"}));
  rows.push_back(command("screen_capture_access", Runs::MainThread, Caller::Any,
                         [](Invocation&) { return Answer::value(screen_capture_access()); }));
  rows.push_back(command("legacy_install_present", Runs::MainThread, Caller::Any,
                         [](Invocation&) { return Answer::value(legacy_install_present()); }));

  // -- shortcuts --
  rows.push_back(command(
      "shortcut_probe", Runs::MainThread, Caller::Any,
      [](Invocation& in, std::string accelerator) {
        // Sent as ordered JSON, so the members of the status keep their order on the way to the
        // page.
        auto status = shortcut_probe::shortcut_probe(in.app.hotkeys(), accelerator);
        return status ? Answer::ordered(status->json()) : Answer::reject(status.error());
      },
      arg::Text{"accelerator"}));
  rows.push_back(command("shortcuts_apply", Runs::MainThread, Caller::Any,
                         [](Invocation& in) { return Answer::value(shortcuts::shortcuts_apply(in.app)); }));
  rows.push_back(command("shortcut_failures", Runs::Task, Caller::Any, [](Invocation& in) {
    auto list = shortcuts::shortcut_failures(in.app);
    return list ? Answer::value(std::move(list.value())) : Answer::reject(list.error());
  }));

  // -- capture, selection and overlay --
  auto answer_json = [](Result<Json> r) { return r ? Answer::value(std::move(*r)) : Answer::reject(r.error()); };
  // The window check runs after decoding: a call from "overlay" with a valid captureId is refused
  // with "nur das Auswahlfenster, nicht 'overlay'", but one with a bad captureId gets the argument
  // refusal first.
  rows.push_back(command(
      "selection_show", Runs::MainThread, Caller::SelectionOnly,
      [answer_json](Invocation& in, uint64_t id) { return answer_json(selection::selection_show(in.app, in.window_label, id)); },
      arg::U64{"captureId"}));
  // The image is answered as raw bytes, not as JSON, and the body runs as a task, off the main
  // thread.
  rows.push_back(command(
      "selection_image", Runs::Task, Caller::Any,
      [](Invocation& in, uint64_t id) {
        auto r = selection::selection_image_command(in.app, id);
        return r ? Answer::bytes(std::move(*r)) : Answer::reject(r.error());
      },
      arg::U64{"captureId"}));
  // The specs at the end pair with the body's parameters by position, here captureId with id and
  // "result" with result. Decoding stops at the first refused argument, so the body never sees a
  // partial set.
  rows.push_back(command(
      "selection_finish", Runs::MainThread, Caller::SelectionOnly,
      [](Invocation& in, uint64_t id, selection::SelectionResult result) {
        auto r = selection::selection_finish(in.app, in.window_label, id, std::move(result));
        return r ? Answer::value(*r) : Answer::reject(r.error());
      },
      arg::U64{"captureId"}, arg::Value<selection::SelectionResult>{"result", selection::read_selection_result}));
  // x and y are signed, so a position can be negative; width and height are unsigned, so a size
  // cannot.
  rows.push_back(command(
      "overlay_set_bounds", Runs::MainThread, Caller::Any,
      [answer_json](Invocation& in, int32_t x, int32_t y, uint32_t width, uint32_t height) {
        return answer_json(overlay::overlay_set_bounds(in.app, in.window_label, x, y, width, height));
      },
      arg::I32{"x"}, arg::I32{"y"}, arg::U32{"width"}, arg::U32{"height"}));
  auto answer_ordered = [](Result<OrderedJson> r) { return r ? Answer::ordered(std::move(*r)) : Answer::reject(r.error()); };
  rows.push_back(command("overlay_cursor_area", Runs::MainThread, Caller::Any,
                         [answer_ordered](Invocation& in) { return answer_ordered(display::cursor_area(in.app)); }));
  rows.push_back(command("overlay_window_area", Runs::MainThread, Caller::Any,
                         [answer_ordered](Invocation& in) { return answer_ordered(display::window_area(in.app)); }));
  rows.push_back(command("overlay_force_topmost", Runs::MainThread, Caller::Any, [answer_json](Invocation& in) {
    return answer_json(overlay::overlay_force_topmost(in.app, in.window_label));
  }));
  rows.push_back(command("overlay_capture_affinity", Runs::MainThread, Caller::Any, [](Invocation& in) {
    return Answer::value(overlay::overlay_capture_affinity(in.app, in.window_label));
  }));
  rows.push_back(command("overlay_take_foreground", Runs::MainThread, Caller::Any, [](Invocation& in) {
    auto r = overlay::overlay_take_foreground(in.app, in.window_label);
    return r ? Answer::value(*r) : Answer::reject(r.error());
  }));
  rows.push_back(command("overlay_restore_foreground", Runs::MainThread, Caller::Any, [](Invocation& in) {
    return Answer::value(overlay::overlay_restore_foreground(in.app));
  }));

  // -- AI --
  for (auto& row : ai_command_rows()) rows.push_back(std::move(row));

  return rows;
}

}  // namespace

const CommandTable& program_commands() {
  // A function-local static is initialised once even if several threads arrive together. The table
  // is never deleted, so references to it stay valid until the process ends.
  static const CommandTable* table = [] {
    auto rows = program_rows();
    for (const auto& row : rows) {
      // Runs before the rows are moved into the table, whose constructor then checks for
      // duplicates.
      if (std::find(kCommandNames.begin(), kCommandNames.end(), row.name) == kCommandNames.end()) {
        std::fprintf(stderr, "fatal: %s is not a page command\n", row.name.c_str());
        std::abort();
      }
    }
    return new CommandTable(std::move(rows));
  }();
  return *table;
}

bool invoke_handler(shell::CommandCall call, shell::App& app) { return invoke(program_commands(), std::move(call), app); }

}  // namespace tl::core

/*
 * Packs many handler calls into one script and turns the page's answer to it into log lines.
 * add_delivery appends the calls, delivery_script wraps them in a function that ends by returning
 * h.failures(), and log_handler_failures takes that value as JSON text. Nothing is kept between
 * calls: the caller holds the string and hands the answer back.
 */
#include "shell/page_delivery.h"

#include "shell/log.h"
#include "util/format.h"
#include "util/outside_json.h"
#include "util/outside_text.h"

namespace tl::shell {

namespace {
constexpr const char* kTarget = "tessaloop_lib::shell::window";

void unreadable(std::string_view label, std::string_view why) {
  TL_WARN(kTarget, tl::format("page {}: the notes of its message handlers are unreadable: {}", label, why));
}
}  // namespace

void add_delivery(std::string& calls, uint32_t handler, std::string_view json) {
  // d is the local name that delivery_script binds to h.deliver; json goes in as script source, so
  // it must be one complete value.
  calls += "d(";
  calls += std::to_string(handler);
  calls += ',';
  calls += json;
  calls += ");";
}

std::string delivery_script(std::string_view calls) {
  std::string script;
  script.reserve(calls.size() + 96);
  script += "(function(h){var d=h.deliver;";
  script += calls;
  script += "return h.failures();})(window.__TL_IPC__);";
  return script;
}

void log_handler_failures(std::string_view label, std::string_view notes_json) {
  auto read = read_json(notes_json);
  if (!read) return unreadable(label, read.error().message);
  const Json& notes = *read;
  if (notes.is_null()) return;
  auto count = notes.is_object() ? notes.find("count") : notes.end();
  auto first = notes.is_object() ? notes.find("first") : notes.end();
  if (count == notes.end() || !count->is_number_unsigned() || first == notes.end() || !first->is_array())
    return unreadable(label, quoted_value(notes.dump(-1, ' ', false, Json::error_handler_t::replace)));
  uint64_t logged = 0;
  for (const Json& note : *first) {
    if (!note.is_object()) continue;
    std::string handler = note.contains("handler") ? note["handler"].dump() : "?";
    std::string event;
    if (note.contains("event") && note["event"].is_string())
      event = " on event " + quoted_value(note["event"].get_ref<const std::string&>());
    std::string error = note.contains("error") && note["error"].is_string() ? note["error"].get<std::string>() : "";
    TL_ERROR(kTarget, tl::format("page {}: message handler {} failed{}: {}", label, quoted_value(handler), event,
                                 quoted_value(error)));
    ++logged;
  }
  const uint64_t all = count->get<uint64_t>();
  // Entries that are no objects were skipped above and count here too: a count of 5 with 3 logged
  // reports 2 more. The test also keeps the unsigned difference from wrapping.
  if (all > logged)
    TL_ERROR(kTarget, tl::format("page {}: {} more message handlers failed in the same script", label, all - logged));
}

}  // namespace tl::shell

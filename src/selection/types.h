// The outcome of a region selection: `Rect` (pixels of the captured picture)
// and `SelectionResult`, with their JSON forms, readers and debug texts.
// Plain values and pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "util/json.h"
#include "util/result.h"

namespace tl::selection {

struct Rect {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const Rect&) const = default;
};

struct Selected {
  Rect rect;
  bool operator==(const Selected&) const = default;
};
struct Cancelled {
  bool operator==(const Cancelled&) const = default;
};
struct Failed {
  std::string message;
  bool operator==(const Failed&) const = default;
};

using SelectionResult = std::variant<Selected, Cancelled, Failed>;

inline bool is_failed(const SelectionResult& r) { return std::holds_alternative<Failed>(r); }

// Where a `Rect` is read: inside a selection result, or as the capture-ask region.
// The two differ only in the text for an array of more than four elements.
enum class RectContext { InSelectionResult, Region };

// Readers: the texts are the refusals pages see (the command table prefixes them).
Result<Rect> read_rect(const Json& value, RectContext context = RectContext::Region);
// null: no region (the whole picture).
Result<std::optional<Rect>> read_region(const Json& value);
Result<SelectionResult> read_selection_result(const Json& value);

// Compact JSON with members in their fixed order:
// {"kind":"selected","rect":{"x":1,"y":2,"width":3,"height":4}}.
std::string to_json_text(const Rect& rect);
std::string to_json_text(const SelectionResult& result);
// The same as a JSON value (for event payloads).
Json to_json(const Rect& rect);
Json to_json(const SelectionResult& result);

// "Rect { x: 10, y: 20, width: 300, height: 200 }"
std::string debug(const Rect& rect);
// "None" / "Some(Rect { … })"
std::string debug(const std::optional<Rect>& rect);
// "Selected { rect: Rect { … } }" / "Cancelled" / "Failed { message: \"…\" }"
std::string debug(const SelectionResult& result);
// A text in double quotes with the escapes log lines use.
std::string debug_quoted(const std::string& text);

// The short description of a JSON value in refusal texts (the argument reader's).
std::string describe_json(const Json& value);

}  // namespace tl::selection

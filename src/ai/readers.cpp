/*
 * Reads the AI commands' JSON arguments into AskRequest and Turn values. Each function in `field`
 * returns a closure that checks one JSON value and writes it straight into a member of the struct
 * being filled; the read functions hand a table of these closures to args::read_struct and pass
 * its refusal on. A struct that was only partly filled is dropped when that happens.
 */
#include "ai/readers.h"

#include "shell/command_args.h"

namespace tl::ai {

namespace field {
namespace {
// Stores what `read` answers into `out`; its refusal is the field's.
template <class T>
std::function<Status(const Json&)> stored(T& out, Result<T> (*read)(const Json&)) {
  // `out` is captured by reference, so the closure must not outlive the variable it fills. A
  // refused value leaves `out` as it was.
  return [&out, read](const Json& v) -> Status {
    auto r = read(v);
    if (!r) return err(r.error());
    out = std::move(*r);
    return {};
  };
}
}  // namespace

std::function<Status(const Json&)> text(std::string& out) { return stored(out, args::read_string); }
std::function<Status(const Json&)> optional_text(std::optional<std::string>& out) {
  return [&out](const Json& v) -> Status {
    // Null is a valid value here and clears the field; `stored` cannot serve because
    // args::read_string answers a plain string, not an optional.
    if (v.is_null()) {
      out.reset();
      return {};
    }
    auto r = args::read_string(v);
    if (!r) return err(r.error());
    out = std::move(*r);
    return {};
  };
}
std::function<Status(const Json&)> boolean(bool& out) { return stored(out, args::read_bool); }
std::function<Status(const Json&)> u64(uint64_t& out) { return stored(out, args::read_u64); }
}  // namespace field

Result<AskRequest> read_ask_request(const Json& value) {
  AskRequest r;
  // The array form may leave out the two optional fields at its end.
  Json padded = value;
  // Four elements are the required fields, six the full form. An array of four gets two nulls,
  // which optional_text reads as absent. Shorter arrays stay unpadded, so nulls do not stand in
  // for missing required fields.
  if (padded.is_array() && padded.size() >= 4)
    while (padded.size() < 6) padded.push_back(nullptr);
  auto status = args::read_struct(padded, {"struct AskRequest"},
                                  {{"model", true, field::text(r.model)},
                                   {"reasoningEffort", true, field::text(r.reasoning_effort)},
                                   {"instructions", true, field::text(r.instructions)},
                                   {"webSearch", true, field::boolean(r.web_search)},
                                   {"text", false, field::optional_text(r.text)},
                                   {"imageBase64", false, field::optional_text(r.image_base64)}});
  if (!status) return err(status.error());
  return r;
}

Result<Turn> read_turn(const Json& value) {
  Turn t;
  auto status = args::read_struct(value, {"struct Turn"},
                                  {{"question", false, field::optional_text(t.question)}, {"answer", true, field::text(t.answer)}});
  if (!status) return err(status.error());
  return t;
}

// The turns keep the order of the array. The first faulty element ends the reading with its own
// error, and an empty array gives an empty list.
Result<std::vector<Turn>> read_turns(const Json& value) {
  if (!value.is_array()) return err(args::invalid_type(value, "a sequence"));
  std::vector<Turn> turns;
  for (const auto& element : value) {
    auto t = read_turn(element);
    if (!t) return err(t.error());
    turns.push_back(std::move(*t));
  }
  return turns;
}

}  // namespace tl::ai

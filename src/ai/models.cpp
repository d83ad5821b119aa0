/*
 * Turns the provider's JSON model list into a filtered, ordered choice and writes that choice back
 * as JSON. parse_model_list checks the body and copies out the entries; selectable_models passes
 * each one through next_selectable, drops repeated ids and leaves the order to sort_models;
 * models_json prints the result. The id rules work on string views into the caller's id, so that
 * string must outlive them. The functions share no state.
 */
#include "ai/models.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "shell/command_args.h"
#include "util/format.h"
#include "util/outside_json.h"

namespace tl::ai {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Empty parts are kept: "5--x" gives "5", "" and "x", and an empty text gives one empty part. The
// parts are views into `text` and hold only as long as its characters do.
std::vector<std::string_view> split_parts(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t dash = text.find('-', start);
    parts.push_back(text.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  return parts;
}

Result<ListedModel> read_listed(const Json& v, size_t index) {
  // Every refusal of an entry carries its zero-based position, so a third entry without an id
  // reads "missing field `id` at data[2]".
  auto where = [&](const std::string& what) { return err(tl::format("{} at data[{}]", what, index)); };
  ListedModel m;
  const Json* id = nullptr;
  const Json* created = nullptr;
  // Both accepted forms end in the same two pointers into `v`, so the type checks below serve
  // both. An object may hold other members, which are ignored; an array is positional, id first,
  // and must have exactly two elements.
  if (v.is_object()) {
    if (auto it = v.find("id"); it != v.end()) id = &*it;
    if (auto it = v.find("created"); it != v.end()) created = &*it;
    if (!id) return where("missing field `id`");
    if (!created) return where("missing field `created`");
  } else if (v.is_array()) {
    if (v.size() != 2) return where(tl::format("invalid length {}, expected struct ListedModel with 2 elements", v.size()));
    id = &v[0];
    created = &v[1];
  } else {
    return where(tl::format("invalid type: {}, expected struct ListedModel", args::describe(v)));
  }
  if (!id->is_string()) return where(tl::format("invalid type: {}, expected a string", args::describe(*id)));
  m.id = id->get<std::string>();
  // Unsigned first: a JSON integer of either sign also counts as `is_number_integer`.
  if (created->is_number_unsigned()) {
    uint64_t u = created->get<uint64_t>();
    // The range test must come before the cast: 9223372036854775808 fits uint64_t but would turn
    // negative as int64_t.
    if (u > static_cast<uint64_t>(INT64_MAX)) return where(tl::format("invalid value: integer `{}`, expected i64", u));
    m.created = static_cast<int64_t>(u);
  } else if (created->is_number_integer()) {
    m.created = created->get<int64_t>();
  } else {
    return where(tl::format("invalid type: {}, expected i64", args::describe(*created)));
  }
  return m;
}

}  // namespace

// One faulty entry refuses the whole list, while an empty `data` array is a valid, empty result.
Result<std::vector<ListedModel>> parse_model_list(std::string_view body) {
  auto read = read_json(body);
  if (!read) return err(read.error().message);
  const Json& root = *read;
  if (!root.is_object()) return err(tl::format("invalid type: {}, expected struct ModelList", args::describe(root)));
  auto data = root.find("data");
  if (data == root.end()) return err("missing field `data`");
  if (!data->is_array()) return err(tl::format("invalid type: {}, expected a sequence", args::describe(*data)));
  std::vector<ListedModel> out;
  for (size_t i = 0; i < data->size(); ++i) {
    auto m = read_listed((*data)[i], i);
    if (!m) return err(m.error());
    out.push_back(std::move(*m));
  }
  return out;
}

std::pair<std::string_view, bool> split_snapshot_date(std::string_view id) {
  // Twelve bytes are the eleven of the date suffix plus at least one of base id, so "-2025-08-07"
  // alone stays whole. "gpt-5-2025-08-07" has 16 bytes and gives "gpt-5" and true. Only the digit
  // pattern is tested, not the calendar: "-2025-99-99" counts as a date too.
  if (id.size() >= 12) {
    std::string_view s = id.substr(id.size() - 11);
    bool form = s[0] == '-' && is_digit(s[1]) && is_digit(s[2]) && is_digit(s[3]) && is_digit(s[4]) && s[5] == '-' &&
                is_digit(s[6]) && is_digit(s[7]) && s[8] == '-' && is_digit(s[9]) && is_digit(s[10]);
    // s[0] is '-', an ASCII byte, so the suffix always begins at a character boundary.
    if (form) return {id.substr(0, id.size() - 11), true};
  }
  return {id, false};
}

// Reads the digits at the front and ignores what follows: "5.1" and "5-mini" give 5, "4o" gives 4.
// No leading digit, or a number past 32 bits, gives nullopt.
std::optional<uint32_t> leading_number(std::string_view text) {
  size_t i = 0;
  uint64_t value = 0;
  while (i < text.size() && is_digit(text[i])) {
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    // Testing after each digit keeps `value` small enough that the next multiplication by ten
    // cannot overflow 64 bits, however long the run of digits is.
    if (value > 4294967295ULL) return std::nullopt;
    ++i;
  }
  if (i == 0) return std::nullopt;
  return static_cast<uint32_t>(value);
}

std::optional<SelectableModel> next_selectable(const ListedModel& model) {
  auto [base, snapshot] = split_snapshot_date(model.id);
  bool family = false;
  // substr clamps to the length, so a shorter id simply fails to match. The "pro" test belongs to
  // this branch alone: "gpt-5-pro" is refused, while "o1-pro" passes as an o-model.
  if (base.substr(0, 4) == "gpt-") {
    std::string_view rest = base.substr(4);
    auto number = leading_number(rest);
    auto parts = split_parts(rest);
    family = number && *number >= 5 && std::find(parts.begin(), parts.end(), "pro") == parts.end();
  } else if (!base.empty() && base[0] == 'o') {
    // A digit has to follow the "o" directly, so "o3" belongs to the family and "omni-x" does not.
    family = leading_number(base.substr(1)).has_value();
  }
  if (!family) return std::nullopt;
  // Comparing the base id refuses dated forms such as "o3-mini-2025-01-31" as well; "o4-mini"
  // stays selectable.
  if (base == "o1-mini" || base == "o3-mini") return std::nullopt;
  static constexpr std::array<std::string_view, 9> excluded = {"tts", "deep", "live", "chat", "audio",
                                                               "image", "search", "realtime", "transcribe"};
  // Whole parts are compared, not substrings: "gpt-5-chat-latest" is refused for its part "chat",
  // but "gpt-5-chatty" would not be.
  for (auto part : split_parts(base))
    if (std::find(excluded.begin(), excluded.end(), part) != excluded.end()) return std::nullopt;
  return SelectableModel{model.id, model.created, snapshot};
}

void sort_models(std::vector<SelectableModel>& models) {
  // Undated ids come before snapshots, newer before older within each group, and equal times fall
  // back to the byte order of the ids.
  std::stable_sort(models.begin(), models.end(), [](const SelectableModel& a, const SelectableModel& b) {
    if (a.snapshot != b.snapshot) return !a.snapshot;
    if (a.created != b.created) return a.created > b.created;
    return a.id < b.id;
  });
}

std::vector<SelectableModel> selectable_models(const std::vector<ListedModel>& listed) {
  std::vector<SelectableModel> out;
  // An id is one choice: a list that names it again keeps its first entry.
  std::unordered_set<std::string_view> kept;
  for (const auto& m : listed) {
    auto s = next_selectable(m);
    // `s` is tested first so that refused ids never enter the set. The set stores views, so its
    // key has to be `m.id`, which stays put in `listed`, and not the string inside `s`, which is
    // moved away.
    if (s && kept.insert(m.id).second) out.push_back(std::move(*s));
  }
  sort_models(out);
  return out;
}

OrderedJson models_json(const std::vector<SelectableModel>& models) {
  // Created as an array explicitly, so that no models print as [] and not as null.
  OrderedJson array = OrderedJson::array();
  for (const auto& m : models) {
    OrderedJson o = OrderedJson::object();
    o["id"] = m.id;
    o["created"] = m.created;
    o["snapshot"] = m.snapshot;
    array.push_back(std::move(o));
  }
  return array;
}

}  // namespace tl::ai

// The model list: reading the provider's answer, the selection rules and the
// order of the selectable models. Plain functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/json.h"
#include "util/result.h"

namespace tl::ai {

struct ListedModel {
  std::string id;
  int64_t created = 0;
};

struct SelectableModel {
  std::string id;
  int64_t created = 0;
  bool snapshot = false;
  bool operator==(const SelectableModel&) const = default;
};

// The provider's list ({"data": [{"id", "created"}, ...]}); the error names the fault.
Result<std::vector<ListedModel>> parse_model_list(std::string_view body);

// The base id and whether the id ends in "-YYYY-MM-DD".
std::pair<std::string_view, bool> split_snapshot_date(std::string_view id);
std::optional<uint32_t> leading_number(std::string_view text);
std::optional<SelectableModel> next_selectable(const ListedModel& model);
void sort_models(std::vector<SelectableModel>& models);

// Filter and order in one step; an id listed again after its first entry is left out.
std::vector<SelectableModel> selectable_models(const std::vector<ListedModel>& listed);
// [{"id","created","snapshot"}, ...] with the members in that order.
OrderedJson models_json(const std::vector<SelectableModel>& models);

}  // namespace tl::ai

#pragma once

#include <nlohmann/json.hpp>

namespace tl {
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
}  // namespace tl

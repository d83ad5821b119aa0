// Readers of the AI commands' structured arguments (`AskRequest`, lists of
// `Turn`) with the refusal texts of the shared argument reader. Plain functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ai/commands.h"
#include "ai/request.h"
#include "util/json.h"
#include "util/result.h"

namespace tl::ai {

Result<AskRequest> read_ask_request(const Json& value);
Result<Turn> read_turn(const Json& value);
Result<std::vector<Turn>> read_turns(const Json& value);

// Field readers shared with the capture commands' requests.
namespace field {
std::function<Status(const Json&)> text(std::string& out);
std::function<Status(const Json&)> optional_text(std::optional<std::string>& out);
std::function<Status(const Json&)> boolean(bool& out);
std::function<Status(const Json&)> u64(uint64_t& out);
}  // namespace field

}  // namespace tl::ai

// The JSON body of one streamed Responses request, and the parts of one user
// turn. Plain functions of their input, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ai/error.h"
#include "ai/request.h"
#include "util/json.h"

namespace tl::ai {

// The parts of one user turn: the trimmed text (when not blank) first, then the picture as a data URL.
std::vector<Json> user_content(const std::optional<std::string>& text, const PreparedImage* image);

// The body as compact JSON text (object keys sorted), or an invalidInput error.
std::variant<std::string, AiError> request_body(const AiRequest& request);

// The efforts that cannot be combined with web search, from the embedded rule file.
std::vector<std::string> unsupported_web_search_efforts();

}  // namespace tl::ai

// The configuration documents built into the program, byte for byte as in config/.
#pragma once

#include <string_view>

namespace tl::context {

std::string_view defaults_json();    // config/defaults.json: the default settings document
std::string_view web_search_json();  // config/web-search.json: efforts that exclude web search

}  // namespace tl::context

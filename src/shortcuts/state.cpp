/*
 * Builds the JSON form of a failure list, keeping its order and giving [] for an empty one.
 */
#include "shortcuts/state.h"

namespace tl::shortcuts {

Json failures_json(const std::vector<ShortcutFailure>& failures) {
  Json list = Json::array();
  for (const auto& f : failures) list.push_back(Json{{"accelerator", f.accelerator}, {"message", f.message}});
  return list;
}

}  // namespace tl::shortcuts

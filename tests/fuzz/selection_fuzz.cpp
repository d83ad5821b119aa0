// The selection result reader (what the selection page answers) and the region
// reader of a capture request, on the argument object of a command.
//
// Invariants: a refusal is the reader's own text; an accepted result written out
// (to_json_text) reads back as the same result.
#include "fuzz_check.h"
#include "shell/command_args.h"
#include "selection/types.h"

using namespace tl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tl::fuzz::begin_input(data, size);
  auto parsed = args::parse_arguments(fuzz::as_text(data, size));
  if (!parsed) {
    fuzz::check_refusal(parsed.error());
    return 0;
  }
  const Json& object = parsed->object;
  if (auto it = object.find("result"); it != object.end()) {
    auto result = selection::read_selection_result(*it);
    if (!result) {
      fuzz::check_refusal(result.error());
    } else {
      std::string text = selection::to_json_text(*result);
      auto again = selection::read_selection_result(Json::parse(text));
      TL_FUZZ_CHECK(again && *again == *result, text);
      (void)selection::debug(*result);
    }
  }
  if (auto it = object.find("region"); it != object.end()) {
    auto region = selection::read_region(*it);
    if (!region) {
      fuzz::check_refusal(region.error());
    } else if (*region) {
      auto again = selection::read_rect(selection::to_json(**region));
      TL_FUZZ_CHECK(again && *again == **region, selection::debug(*region));
    }
  }
  for (auto context : {selection::RectContext::InSelectionResult, selection::RectContext::Region}) {
    auto rect = selection::read_rect(object, context);
    if (!rect) fuzz::check_refusal(rect.error());
  }
  return 0;
}

// The accelerator parser of the global shortcuts ("CommandOrControl+Shift+2") and the
// shortcut validation on top of it.
//
// Invariants: a refusal is the parser's own text; an accepted hotkey's canonical
// text parses back to the same hotkey with the same id; what validation takes, the
// parser takes too; trimming never changes a hotkey the plain parser took.
#include "fuzz_check.h"
#include "shell/hotkeys.h"
#include "shortcuts/validation.h"

using namespace tl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tl::fuzz::begin_input(data, size);
  std::string_view text = fuzz::as_text(data, size);
  auto hotkey = shell::parse_accelerator(text);
  if (!hotkey) {
    fuzz::check_refusal(hotkey.error());
  } else {
    TL_FUZZ_CHECK(!hotkey->code.empty(), "a hotkey without a key");
    std::string canonical = hotkey->canonical();
    auto again = shell::parse_accelerator(canonical);
    TL_FUZZ_CHECK(again && *again == *hotkey && again->id() == hotkey->id(), canonical);
  }
  auto trimmed = shortcuts::parse_accelerator(text);  // trims any Unicode white space first
  if (!trimmed) fuzz::check_refusal(trimmed.error());
  if (hotkey) TL_FUZZ_CHECK(trimmed && *trimmed == *hotkey, "trimming changed an accepted hotkey");
  auto valid = shortcuts::validate_accelerator(text);
  if (!valid) {
    fuzz::check_refusal(valid.error());
  } else {
    TL_FUZZ_CHECK(trimmed && *trimmed == *valid, "validation took what the parser refused");
  }
  return 0;
}

// The shortcut settings reader: settings.json as the user (or another program) left
// it, read for the `settings.shortcuts` member, then each text validated as the
// apply step does, with the duplicate rule.
//
// Invariants: an unreadable file is told with its path and the reader's own reason
// (no library exception text); a refusal of a shortcut text is the validator's own.
#include <stdlib.h>

#include <filesystem>

#include "fuzz_check.h"
#include "shell/services/file_io.h"
#include "shortcuts/apply.h"
#include "shortcuts/validation.h"

using namespace tl;

namespace {
std::string g_folder;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_log();
  g_folder = fuzz::make_scratch_folder("tl-shortcut-fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tl::fuzz::begin_input(data, size);
  const std::string path = g_folder + "/settings.json";
  if (!shell::services::write_file_atomic(path, std::string(fuzz::as_text(data, size))))
    fuzz::broken("the scratch file cannot be written", path);
  auto outcome = shortcuts::read_shortcut_settings(path);
  using Kind = shortcuts::SettingsOutcome::Kind;
  if (outcome.kind == Kind::Unreadable) {
    TL_FUZZ_CHECK(outcome.detail.rfind(path + ": ", 0) == 0, outcome.detail);
    fuzz::check_refusal(outcome.detail.substr(path.size() + 2));
    return 0;
  }
  if (outcome.kind != Kind::Value) return 0;
  if (!outcome.value.is_object()) {
    (void)outcome.value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return 0;
  }
  shortcuts::DuplicateCheck duplicates;
  for (const auto& [key, value] : outcome.value.items()) {
    if (!value.is_string()) {
      (void)value.dump(-1, ' ', false, Json::error_handler_t::replace);
      continue;
    }
    auto hotkey = shortcuts::validate_accelerator(value.get_ref<const std::string&>());
    if (!hotkey) {
      fuzz::check_refusal(hotkey.error());
      continue;
    }
    (void)duplicates.accept(*hotkey, key);
  }
  return 0;
}

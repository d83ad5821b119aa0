// The update manifest reader: one release document of the update endpoint.
//
// Invariants: a refusal is the reader's own German text; an offered release has a
// version greater than ours, a URL and a signature.
#include "fuzz_check.h"
#include "shell/services/updater/updater.h"

using namespace tl;
using namespace tl::shell::services;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tl::fuzz::begin_input(data, size);
  UpdaterConfig config;
  config.current_version = "0.2.3";
  auto offered = read_update_manifest(fuzz::as_text(data, size), config);
  if (!offered) {
    fuzz::check_refusal(offered.error());
    return 0;
  }
  if (!*offered) return 0;
  const UpdateInfo& info = **offered;
  auto order = compare_versions(info.version, config.current_version);
  TL_FUZZ_CHECK(order && *order > 0, info.version);
  TL_FUZZ_CHECK(info.current_version == config.current_version, info.current_version);
  TL_FUZZ_CHECK(info.raw.is_object(), "the raw document is no object");
  (void)info.raw.dump(-1, ' ', false, Json::error_handler_t::replace);
  return 0;
}

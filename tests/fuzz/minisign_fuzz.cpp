// The minisign key and signature reader of the updater. The input is three parts cut
// at NUL bytes: the public key (file text or Base64 of it), the signature file and
// the signed data.
//
// Invariants: a refusal is the reader's own text; a signature that holds for the data
// never holds for the data with one more byte.
#include "fuzz_check.h"
#include "shell/services/updater/minisign.h"

using namespace tl;
using namespace tl::shell::services;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tl::fuzz::begin_input(data, size);
  auto parts = fuzz::split(fuzz::as_text(data, size), '\0', 3);
  auto key = minisign::parse_public_key(parts[0]);
  if (!key) {
    fuzz::check_refusal(key.error());
    return 0;
  }
  TL_FUZZ_CHECK(minisign::key_id_text(key->key_id).size() == 16, "a key id that is not 16 digits");
  if (parts.size() < 2) return 0;
  std::string_view signed_data = parts.size() > 2 ? parts[2] : std::string_view();
  Status verified = minisign::verify(*key, parts[1], signed_data);
  if (!verified) {
    fuzz::check_refusal(verified.error());
    return 0;
  }
  std::string changed(signed_data);
  changed += 'x';
  TL_FUZZ_CHECK(!minisign::verify(*key, parts[1], changed), "a signature holds for changed data");
  return 0;
}

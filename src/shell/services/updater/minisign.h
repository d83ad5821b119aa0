// Minisign signatures (Ed25519) of update files.
//
// A public key file: "untrusted comment: …" then Base64 of "Ed" + 8-byte key id +
// 32-byte key. A signature file: "untrusted comment: …", Base64 of the algorithm
// ("Ed": the file itself is signed; "ED": its BLAKE2b-512 hash is) + key id +
// 64-byte signature, "trusted comment: …", Base64 of the global signature over the
// signature bytes followed by the trusted comment. Keys and signatures are
// accepted as the file text or as Base64 of it.
//
// Thread safety: pure functions; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace tl::shell::services::minisign {

struct PublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

// The key id as minisign prints it: 16 upper-case hex digits, last byte first.
std::string key_id_text(const std::array<uint8_t, 8>& id);

Result<PublicKey> parse_public_key(std::string_view text);

// Verifies `data` against the signature file (text or Base64 of it); the error
// says what did not hold (German, for the page).
Status verify(const PublicKey& key, std::string_view signature, std::string_view data);

}  // namespace tl::shell::services::minisign

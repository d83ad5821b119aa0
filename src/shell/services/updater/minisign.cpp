/*
 * Checks update files against a minisign key, with libsodium doing the Base64, BLAKE2b and Ed25519
 * work. Keys and signatures take the same path: the text is unwrapped if it came as Base64, split
 * into lines, decoded, and measured before fixed offsets are read. A parsed key is then passed to
 * the verification, which succeeds only when both signatures in the signature file hold. Nothing
 * is kept between calls except the result of starting libsodium.
 */
#include "shell/services/updater/minisign.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "util/format.h"

namespace tl::shell::services::minisign {
namespace {

// The static is initialised once, even when several threads arrive together. sodium_init returns 1
// when the library was already started, so only a negative result counts as failure.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Base64 turns four characters into three bytes, so a buffer as long as the text is large enough.
// Blanks and line ends are skipped; with no end pointer passed, other stray characters make the
// decoding fail.
std::optional<std::string> base64_decode(std::string_view text) {
  std::string out(text.size(), '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), " \t\r\n",
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

// The file text: given as is, or as Base64 of it.
std::string file_text(std::string_view given) {
  std::string_view trimmed = given;
  while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r' || trimmed.back() == ' '))
    trimmed.remove_suffix(1);
  if (trimmed.rfind("untrusted comment:", 0) == 0) return std::string(given);
  if (auto decoded = base64_decode(trimmed); decoded && decoded->rfind("untrusted comment:", 0) == 0) return *decoded;
  // Neither form matched, for example a bare key line; the callers judge the format.
  return std::string(given);
}

// A final newline adds no empty line: "a\nb\n" gives two lines, so a bare key followed by a
// newline still counts as one.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::string key_id_text(const std::array<uint8_t, 8>& id) {
  std::string out;
  char buffer[3];
  for (int i = 7; i >= 0; --i) {
    std::snprintf(buffer, sizeof buffer, "%02X", id[static_cast<size_t>(i)]);
    out += buffer;
  }
  return out;
}

Result<PublicKey> parse_public_key(std::string_view text) {
  auto lines = lines_of(file_text(text));
  std::string key_line;
  if (lines.size() >= 2 && lines[0].rfind("untrusted comment:", 0) == 0) key_line = lines[1];
  else if (lines.size() == 1) key_line = lines[0];  // the bare key line
  else return err("Öffentlicher Update-Schlüssel ist ungültig: unbekanntes Format");
  auto raw = base64_decode(key_line);
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key; the copies below rely
  // on this size.
  if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed")
    return err("Öffentlicher Update-Schlüssel ist ungültig: kein Ed25519-Schlüssel von minisign");
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

Status verify(const PublicKey& key, std::string_view signature, std::string_view data) {
  if (!sodium_ready()) return err("Signaturprüfung nicht verfügbar: libsodium ließ sich nicht starten");
  auto lines = lines_of(file_text(signature));
  if (lines.size() < 4 || lines[0].rfind("untrusted comment:", 0) != 0 || lines[2].rfind("trusted comment: ", 0) != 0)
    return err("Update-Signatur ist ungültig: unbekanntes Format");
  auto sig = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature.
  if (!sig || sig->size() != 74 || !global || global->size() != 64)
    return err("Update-Signatur ist ungültig: beschädigte Signaturdaten");
  std::string algorithm = sig->substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return err("Update-Signatur ist ungültig: unbekanntes Verfahren");
  std::array<uint8_t, 8> id{};
  std::memcpy(id.data(), sig->data() + 2, 8);
  // Comparing ids first lets the error name both keys instead of reporting a changed file.
  if (id != key.key_id)
    return err(tl::format("Update-Signatur passt nicht zum Schlüssel: signiert mit {}, erwartet {}", key_id_text(id),
                          key_id_text(key.key_id)));
  const auto* sig_bytes = reinterpret_cast<const unsigned char*>(sig->data() + 10);

  std::string message;
  if (algorithm == "ED") {
    message.resize(crypto_generichash_BYTES_MAX);
    crypto_generichash(reinterpret_cast<unsigned char*>(message.data()), message.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
  } else {
    message.assign(data);
  }
  if (crypto_sign_verify_detached(sig_bytes, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                  key.key.data()) != 0)
    return err("Update-Signatur ist ungültig: die Datei wurde verändert oder falsch signiert");

  // The second signature covers the 64 raw signature bytes plus the comment without its prefix,
  // which ties the comment to this one signature.
  std::string global_message(sig->data() + 10, 64);
  global_message += lines[2].substr(std::strlen("trusted comment: "));
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(global_message.data()), global_message.size(),
                                  key.key.data()) != 0)
    return err("Update-Signatur ist ungültig: der vertrauenswürdige Kommentar wurde verändert");
  return {};
}

}  // namespace tl::shell::services::minisign

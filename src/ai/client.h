// The two kinds of call to the provider: addressing and authorising a request,
// reading a body as text, and turning every failure of a call into an AiError
// with its German message. Plain functions, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "ai/error.h"
#include "ai/key.h"
#include "net/http_client.h"
#include "util/json.h"

namespace tl::ai {

// A request to `url` on the shared client. `no_proxy` for plain-http loopback base URLs.
net::Request new_request(net::Request::Method method, std::string url, bool no_proxy);
// Adds the key as bearer token (sensitive). A key with a control byte makes the
// request fail when it is sent, before anything goes on the wire.
net::Request with_bearer(net::Request request, const std::string& key);

// A body read whole as text (an error body, the model list) is read up to this
// size; what comes after it is left unread.
inline constexpr size_t kBodyTextLimitBytes = 4u * 1024 * 1024;

// A body read as text, and whether it ran past the limit (then `text` is only its start).
struct BodyText {
  std::string text;
  bool cut = false;
};

// Reads the rest of the body, at most `limit` bytes (cut at a character
// boundary); invalid UTF-8 becomes U+FFFD.
std::variant<BodyText, net::TransferError, net::Cancelled> read_body(net::Transfer& transfer,
                                                                     size_t limit = kBodyTextLimitBytes);
// The same, the text alone.
std::variant<std::string, net::TransferError, net::Cancelled> read_body_text(net::Transfer& transfer,
                                                                             size_t limit = kBodyTextLimitBytes);

AiError network_error(const net::TransferError& error);
// A body that holds no error message stands for itself: its first this many
// characters, trimmed, cut without a mark.
inline constexpr size_t kBodyStartChars = 200;

// The service's own message of a failure is shown as it came: real ones that list the
// allowed values or end with advice run to a few hundred characters, and their useful part
// is often at the end. Only a message past this many characters, which no real one reaches,
// is cut (and the cut marked, see util/outside_text.h).
inline constexpr size_t kServerMessageMaxChars = 1000;

// The service's description of a failure: the envelope's message (whole, up to
// kServerMessageMaxChars) or the body's start.
std::string error_message(const Json& error_member, const std::string& body_text);
AiError http_error(uint16_t status, const std::string& body_text, KeySource source);
// Reads the error body of a streamed request (a body that cannot be read is
// logged and taken as empty) and maps the status. Cancelled when a cancel came meanwhile.
std::variant<AiError, net::Cancelled> error_from_response(net::Transfer& transfer, uint16_t status, KeySource source);

}  // namespace tl::ai

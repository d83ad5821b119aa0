/*
 * Prepares requests, reads bodies as text and turns failures into an AiError. A failure of the
 * transfer itself goes through network_error; an HTTP error status goes through http_error, which
 * looks for an error object in the body and picks the kind from status and code. Cancellation
 * stays a separate result throughout the reading functions, so a caller can tell it from a
 * failure.
 */
#include "ai/client.h"

#include "ai/responses.h"
#include "ai/text.h"
#include "shell/log.h"
#include "util/format.h"
#include "util/outside_json.h"
#include "util/outside_text.h"

namespace tl::ai {

namespace {
constexpr const char* kTarget = "tessaloop_lib::ai::client";
}

net::Request new_request(net::Request::Method method, std::string url, bool no_proxy) {
  net::Request r;
  r.method = method;
  r.url = std::move(url);
  r.no_proxy = no_proxy;
  return r;
}

net::Request with_bearer(net::Request request, const std::string& key) {
  request.bearer = key;
  return request;
}

// Collects chunks until the transfer reports an error, a cancel or the end. The limit is tested
// after a chunk is appended, so memory use can pass it by one chunk.
std::variant<BodyText, net::TransferError, net::Cancelled> read_body(net::Transfer& transfer, size_t limit) {
  std::string body;
  for (;;) {
    auto chunk = transfer.next_chunk();
    if (auto* s = std::get_if<std::string>(&chunk)) {
      body += *s;
      // A body of exactly `limit` bytes is not cut, and body[limit] below is certain to exist.
      if (body.size() > limit) {
        // Enough of it: the rest is never read (the transfer is dropped with the request).
        size_t cut = limit;
        while (cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) --cut;
        body.resize(cut);
        return BodyText{utf8_lossy(body), true};
      }
    } else if (auto* e = std::get_if<net::TransferError>(&chunk)) {
      return *e;
    } else if (std::holds_alternative<net::Cancelled>(chunk)) {
      return net::Cancelled{};
    } else {
      // The end of the body. UTF-8 is repaired on the whole text, not per chunk, so a character
      // split between two chunks survives.
      return BodyText{utf8_lossy(body), false};
    }
  }
}

// Drops the `cut` flag, so a caller that must not take a partial body for a whole one needs
// read_body.
std::variant<std::string, net::TransferError, net::Cancelled> read_body_text(net::Transfer& transfer, size_t limit) {
  auto read = read_body(transfer, limit);
  if (auto* e = std::get_if<net::TransferError>(&read)) return *e;
  if (std::holds_alternative<net::Cancelled>(read)) return net::Cancelled{};
  return std::move(std::get<BodyText>(read).text);
}

// Failure kinds other than timeout and connect share the "interrupted" wording; the transfer's own
// description is appended in each case.
AiError network_error(const net::TransferError& error) {
  const char* reason = error.kind == net::FailureKind::Timeout   ? "Zeitüberschreitung"
                       : error.kind == net::FailureKind::Connect ? "Verbindung fehlgeschlagen"
                                                                 : "Übertragung unterbrochen";
  return AiError{AiErrorKind::Network,
                 tl::format("Keine Verbindung zu OpenAI ({}). Bitte Netzwerk prüfen. Details: {}", reason, error.description)};
}

// Falls back to the body text when the envelope has no string message, so a plain "Bad Gateway" is
// shown as it is, and an empty body gets a fixed phrase.
std::string error_message(const Json& error_member, const std::string& body_text) {
  if (error_member.is_object()) {
    auto it = error_member.find("message");
    if (it != error_member.end() && it->is_string()) return quoted_value(it->get_ref<const std::string&>(), kServerMessageMaxChars);
  }
  auto cut = first_scalars(trim_unicode(body_text), kBodyStartChars);
  if (cut.empty()) return "keine Beschreibung";
  return std::string(cut);
}

// The order of the checks decides the message: specific causes come before general ones, and the
// last return takes whatever is left. A body that isn't JSON leaves `error_member` null and `code`
// empty, so only the status counts.
AiError http_error(uint16_t status, const std::string& body_text, KeySource source) {
  auto read = read_json(body_text);
  Json body = read ? std::move(*read) : Json(nullptr);
  Json error_member = nullptr;
  if (body.is_object() && body.contains("error")) error_member = body["error"];
  std::optional<std::string> code;
  if (error_member.is_object() && error_member.contains("code") && error_member["code"].is_string())
    code = error_member["code"].get<std::string>();

  if (status == 401)
    return AiError{AiErrorKind::Unauthorized,
                   source == KeySource::Keychain
                       ? "OpenAI hat den API-Schlüssel aus dem Schlüsselbund abgelehnt (401). Bitte in den Einstellungen neu eingeben."
                       : "OpenAI hat den API-Schlüssel aus der Umgebungsvariable OPENAI_API_KEY abgelehnt (401). Bitte die "
                         "Variable korrigieren oder entfernen."};
  if (status == 413) return AiError{AiErrorKind::ImageTooLarge, image_too_large_message()};
  // Has to come before the 429 check: an exhausted quota also arrives as 429, and would otherwise
  // be reported as a rate limit that waiting could cure.
  if (code == "insufficient_quota") return AiError{AiErrorKind::QuotaExceeded, kQuotaMessage};
  if (code == "image_too_large") return AiError{AiErrorKind::ImageTooLarge, image_too_large_message()};
  // A 400 that names the "tools" parameter concerns web search, the one tool request_body adds, so
  // the advice can be specific.
  if (status == 400 && error_member.is_object() && error_member.contains("param") && error_member["param"].is_string() &&
      error_member["param"].get<std::string>() == "tools")
    return quoting_server(AiErrorKind::Api, tl::format("OpenAI lehnt die Websuche für diese Anfrage ab ({}): ", status),
                          error_message(error_member, body_text),
                          " Bitte in den Einstellungen → KI die Websuche abschalten oder ein anderes Modell wählen.");
  if (status == 429) return AiError{AiErrorKind::RateLimited, kRateLimitMessage};
  if (code == "model_not_found")
    return quoting_server(AiErrorKind::Api, tl::format("OpenAI kennt das Modell nicht ({}): ", status), error_message(error_member, body_text),
                          " Bitte das Modell in den Einstellungen prüfen.");
  return quoting_server(AiErrorKind::Api, tl::format("OpenAI meldet Fehler {}: ", status), error_message(error_member, body_text));
}

// An unreadable body does not hide the status: a 401 is still reported as a rejected key, and a
// 500 gets the phrase for a missing description. Only a cancel overrides the status.
std::variant<AiError, net::Cancelled> error_from_response(net::Transfer& transfer, uint16_t status, KeySource source) {
  std::string body;
  auto read = read_body_text(transfer);
  if (std::holds_alternative<net::Cancelled>(read)) return net::Cancelled{};
  if (auto* e = std::get_if<net::TransferError>(&read)) {
    TL_WARN(kTarget, tl::format("error body of HTTP {} unreadable: {}", net::status_text(status), e->description));
  } else {
    body = std::get<std::string>(read);
  }
  return http_error(status, body, source);
}

}  // namespace tl::ai

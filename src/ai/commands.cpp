/*
 * Carries out the commands for asking, listing models and managing the API key. Each one that
 * needs a key calls resolve_key afresh instead of keeping a copy, so a change applies from the
 * next command on. Storing and removing a key both end in announce_key_change, which looks the key
 * up again and tells listeners which source is now in effect.
 */
#include "ai/commands.h"

#include "ai/base64.h"
#include "ai/client.h"
#include "ai/models.h"
#include "ai/text.h"
#include "platform/credential_store.h"
#include "shell/log.h"
#include "util/format.h"
#include "util/outside_text.h"

namespace tl::ai {

namespace {
constexpr const char* kTarget = "tessaloop_lib::ai";

std::string model_list_too_large_reason() {
  return tl::format("Die Liste ist zu groß (Grenze {} MB).", kBodyTextLimitBytes / (1024 * 1024));
}

// The text must be valid UTF-8.
bool has_space_or_control(std::string_view text) {
  // Steps by whole characters, using the byte count decode_scalar returns, so a continuation byte
  // is not mistaken for a control character in 0x80 to 0x9F.
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    i += decode_scalar(text, i, cp);
    if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F) || is_unicode_white_space(cp)) return true;
  }
  return false;
}
}  // namespace

// Checks run from cheap to costly: the size of the Base64 text before decoding it, then the
// picture, then the key. A bad picture is therefore reported even when no key is set.
RunInput prepare_ask(const AskRequest& request) {
  std::optional<PreparedImage> image;
  if (request.image_base64) {
    const std::string& b64 = *request.image_base64;
    if (b64.size() > kBase64LimitBytes) return AiError{AiErrorKind::ImageTooLarge, image_too_large_message()};
    auto decoded = base64_decode(b64);
    if (!decoded) return AiError{AiErrorKind::InvalidInput, "Bild ist kein gültiges Base64: " + decoded.error()};
    PreparedImage prepared;
    if (auto failure = check_image_for_ai(std::move(*decoded), prepared)) return *failure;
    image = std::move(prepared);
  }
  auto key = resolve_key();
  if (auto* e = std::get_if<AiError>(&key)) return *e;
  // The initialisers are positional and must follow the member order of AiRequest. The empty
  // braces are the history, so request_body attaches the picture to the current text.
  AiRequest ai{request.model, request.reasoning_effort, request.instructions, {}, request.text, std::move(image),
               request.web_search};
  return std::make_pair(std::move(ai), std::move(std::get<ApiKey>(key)));
}

void ask_command(const AskRequest& request, AiState& state, const shell::ChannelPtr& channel) {
  // The lambda holds `request` by reference, so it must run before the caller's object goes away.
  prepare_and_run([&] { return prepare_ask(request); }, state, channel);
}

// Waits for the head and then the whole body before judging the status, because the error message
// may quote that body.
std::variant<OrderedJson, AiError> list_models_command(AiState& state) {
  auto key = resolve_key();
  if (auto* e = std::get_if<AiError>(&key)) return *e;
  const ApiKey& api_key = std::get<ApiKey>(key);
  auto request = with_bearer(new_request(net::Request::Method::Get, state.base_url + "/models", state.no_proxy), api_key.key);
  request.total_timeout = state.model_list_timeout;
  auto transfer = state.client->start(std::move(request));
  auto head = transfer->wait_head();
  if (auto* e = std::get_if<net::TransferError>(&head)) return network_error(*e);
  // The result type has no case for a cancel, so one is reported as a network failure, here and
  // after the body.
  if (std::holds_alternative<net::Cancelled>(head)) return network_error({net::FailureKind::Other, "cancelled"});
  uint16_t status = std::get<net::Head>(head).status;
  auto body = read_body(*transfer);
  if (auto* e = std::get_if<net::TransferError>(&body)) return network_error(*e);
  if (std::holds_alternative<net::Cancelled>(body)) return network_error({net::FailureKind::Other, "cancelled"});
  const BodyText& read = std::get<BodyText>(body);
  // Tested before `cut`, so an oversized error body still gives the message for its status.
  if (status < 200 || status > 299) return http_error(status, read.text, api_key.source);
  // The start of a list is no list: said as such rather than as the reader's fault at the cut.
  if (read.cut) return AiError{AiErrorKind::Api, "Modellliste von OpenAI nicht lesbar: " + model_list_too_large_reason()};
  auto listed = parse_model_list(read.text);
  if (!listed) return AiError{AiErrorKind::Api, "Modellliste von OpenAI nicht lesbar: " + quoted_value(listed.error())};
  auto models = selectable_models(*listed);
  TL_INFO(kTarget, tl::format("model list: {} selectable", models.size()));
  return models_json(models);
}

// The event goes out even when no key is found, with a null source, so listeners also learn of a
// removal. A failed announcement is only logged; the return value depends on the lookup alone.
std::variant<KeySource, AiError> announce_key_change(shell::App& app) {
  auto resolved = resolve_key();
  Json payload = Json::object();
  if (auto* k = std::get_if<ApiKey>(&resolved)) {
    payload["source"] = std::string(source_json_name(k->source));
  } else {
    payload["source"] = nullptr;
  }
  if (auto sent = app.emit("ai://key-changed", payload); !sent)
    TL_ERROR(kTarget, "could not announce the key change: " + sent.error());
  if (auto* e = std::get_if<AiError>(&resolved)) return *e;
  return std::get<ApiKey>(resolved).source;
}

// Space around a pasted key is dropped, but space inside it is refused: " abc\n" is stored as
// "abc", while "a b" is an error.
std::variant<KeySource, AiError> set_key(shell::App& app, const std::string& secret) {
  auto trimmed = trim_unicode(secret);
  if (trimmed.empty()) return AiError{AiErrorKind::InvalidInput, "Der API-Schlüssel ist leer."};
  // The UTF-8 test has to stay first, since has_space_or_control may only be given valid text.
  if (!utf8_error(trimmed).empty() || has_space_or_control(trimmed))
    return AiError{AiErrorKind::InvalidInput,
                   "Der API-Schlüssel enthält Leer- oder Steuerzeichen. Bitte nur den Schlüssel einfügen."};
  auto store = credential_store();
  // A store that cannot be opened becomes a failed Status, so both failures share the message
  // below.
  Status stored = store ? (*store)->set(kKeyService, kKeyAccount, std::string(trimmed)) : Status(err(store.error()));
  if (!stored)
    return AiError{AiErrorKind::Keychain, "Der Schlüssel konnte nicht im Schlüsselbund gespeichert werden: " + stored.error()};
  TL_INFO(kTarget, "api key stored in keychain");
  // Answers with the source found by a new lookup, not with an assumed keychain.
  return announce_key_change(app);
}

std::optional<AiError> delete_key(shell::App& app) {
  auto store = credential_store();
  // Only a failed Result counts as an error; the bool inside it is not looked at.
  Result<bool> removed = store ? (*store)->remove(kKeyService, kKeyAccount) : Result<bool>(err(store.error()));
  if (!removed)
    return AiError{AiErrorKind::Keychain, "Der Schlüssel konnte nicht aus dem Schlüsselbund entfernt werden: " + removed.error()};
  TL_INFO(kTarget, "api key removed from keychain");
  auto now = announce_key_change(app);
  // Having no key left is an expected outcome of a removal, so the lookup's error is logged and
  // the command still succeeds.
  if (auto* e = std::get_if<AiError>(&now)) TL_INFO(kTarget, "no key in effect after removal: " + e->message);
  return std::nullopt;
}

std::variant<KeySource, AiError> key_source() {
  auto resolved = resolve_key();
  if (auto* e = std::get_if<AiError>(&resolved)) return *e;
  return std::get<ApiKey>(resolved).source;
}

}  // namespace tl::ai

/*
 * Builds the JSON text of a request by replaying the history as user and assistant messages and
 * appending the current turn last. Both kinds of user turn get their parts from user_content,
 * whose empty result is how a turn with nothing to send is noticed. Invalid input returns an error
 * before any text is produced.
 */
#include "ai/body.h"

#include <cstdio>
#include <cstdlib>

#include "ai/base64.h"
#include "ai/text.h"
#include "context/embedded_config.h"
#include "util/format.h"

namespace tl::ai {

// Blank text adds no part, so text of spaces without a picture gives an empty list, which
// request_body refuses.
std::vector<Json> user_content(const std::optional<std::string>& text, const PreparedImage* image) {
  std::vector<Json> parts;
  if (text) {
    auto trimmed = trim_unicode(*text);
    if (!trimmed.empty()) parts.push_back(Json{{"text", std::string(trimmed)}, {"type", "input_text"}});
  }
  if (image) {
    std::string url = "data:" + image->mime + ";base64," + base64_encode(image->bytes);
    parts.push_back(Json{{"image_url", std::move(url)}, {"type", "input_image"}});
  }
  return parts;
}

// The rule is embedded in the program, so a missing or malformed list ends the process instead of
// becoming an error for the user.
std::vector<std::string> unsupported_web_search_efforts() {
  try {
    auto rule = Json::parse(context::web_search_json());
    return rule.at("unsupportedEfforts").get<std::vector<std::string>>();
  } catch (const std::exception&) {
    std::fprintf(stderr, "fatal: web-search.json names unsupportedEfforts\n");
    std::abort();
  }
}

std::variant<std::string, AiError> request_body(const AiRequest& request) {
  auto invalid = [](std::string message) { return AiError{AiErrorKind::InvalidInput, std::move(message)}; };
  auto model = trim_unicode(request.model);
  if (model.empty()) return invalid("Kein Modell eingestellt.");

  const PreparedImage* image = request.image ? &*request.image : nullptr;
  Json input = Json::array();
  for (size_t i = 0; i < request.history.size(); ++i) {
    const Turn& turn = request.history[i];
    // The picture travels once, with the oldest turn: here when there is a history, otherwise with
    // the current text below.
    auto parts = user_content(turn.question, i == 0 ? image : nullptr);
    if (parts.empty()) return invalid("Verlauf enthält eine Runde ohne Bild und ohne Frage.");
    input.push_back(Json{{"content", std::move(parts)}, {"role", "user"}});
    input.push_back(Json{{"content", Json::array({Json{{"text", turn.answer}, {"type", "output_text"}}})}, {"role", "assistant"}});
  }
  auto current = user_content(request.text, request.history.empty() ? image : nullptr);
  if (current.empty()) return invalid("Weder Bild noch Text zum Senden vorhanden.");
  input.push_back(Json{{"content", std::move(current)}, {"role", "user"}});

  Json body = Json::object();
  body["model"] = std::string(model);
  body["instructions"] = request.instructions;
  body["input"] = std::move(input);
  body["reasoning"] = Json{{"effort", request.reasoning_effort}};
  body["stream"] = true;
  body["store"] = false;
  // The effort rule is read only when web search is on; without it, any effort passes through
  // unchecked.
  if (request.web_search) {
    for (const auto& effort : unsupported_web_search_efforts())
      if (effort == request.reasoning_effort)
        return invalid(tl::format(
            "Websuche geht nicht mit Denkaufwand „{}“. Bitte in den Einstellungen → KI den Denkaufwand erhöhen oder die "
            "Websuche abschalten.",
            request.reasoning_effort));
    body["tools"] = Json::array({Json{{"type", "web_search"}}});
    body["tool_choice"] = "auto";
  }
  // Invalid UTF-8 in a string is replaced in the output; the default error handler would throw
  // here.
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tl::ai

// The AI pieces that need no network: errors, Base64, the picture check, the
// request body, the event-stream parser and its meaning, the HTTP error
// mapping, the model filter and order, the base URL rules and the cancel signal.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "ai/base64.h"
#include "ai/body.h"
#include "ai/client.h"
#include "ai/commands.h"
#include "ai/error.h"
#include "ai/mod.h"
#include "ai/models.h"
#include "ai/readers.h"
#include "ai/request.h"
#include "ai/responses.h"
#include "ai/text.h"
#include "ai_test_support.h"
#include "log_observer.h"
#include "shell/log.h"
#include "util/outside_json.h"
#include "util/outside_text.h"

namespace tl::ai {
namespace {

// One error has three text forms: compact JSON for the page, a plain display form and a quoted
// debug form. The message holds quotes, a backslash and a line feed, so a form that escapes
// wrongly or not at all shows up at once.
TEST(AiError, JsonDisplayAndDebugForms) {
  AiError e{AiErrorKind::Network, "Fehler \"x\" \\ \nzwei"};
  // In the raw literal, \n is a backslash and an n: the JSON form must escape the line feed. The
  // display form below uses an ordinary literal and so expects a real line feed.
  EXPECT_EQ(e.into_invoke_error(), R"({"kind":"network","message":"Fehler \"x\" \\ \nzwei"})");
  EXPECT_EQ(e.display(), "Network: Fehler \"x\" \\ \nzwei");
  EXPECT_EQ(e.debug(), R"(AiError { kind: Network, message: "Fehler \"x\" \\ \nzwei" })");
  EXPECT_EQ(AiError({AiErrorKind::Api, "ä"}).into_invoke_error(), "{\"kind\":\"api\",\"message\":\"ä\"}");
  // The names are listed by the numeric value of AiErrorKind, because the loop casts 0 to 9 to the
  // enum. Reordering the enum means reordering this list, and a kind added after the tenth is not
  // reached until the loop bound grows.
  const char* json_names[] = {"missingKey", "keychain", "unauthorized", "rateLimited", "quotaExceeded",
                              "imageTooLarge", "network", "aborted", "invalidInput", "api"};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(kind_json_name(static_cast<AiErrorKind>(k)), json_names[k]);
}

// Trimming works on Unicode characters, not bytes, and takes off the ends only: the space inside
// "a b" stays.
TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_unicode("\u3000\u00a0 a b\t\n\u2029"), "a b");
  EXPECT_EQ(trim_unicode("\u200b x"), "\u200b x");  // zero-width space is no White_Space
  EXPECT_EQ(trim_unicode(" \t "), "");
  // Counted in characters, not bytes: two characters here are four bytes of UTF-8.
  EXPECT_EQ(first_scalars("äöü", 2), "äö");
  EXPECT_EQ(count_scalars("ä"), 1u);
  // The literal is split because "\xffb" would be read as one longer hex escape. The lone 0xff
  // becomes one replacement character, and the cut three-byte sequence e2 82 becomes one as well,
  // not two.
  EXPECT_EQ(utf8_lossy("a\xff" "b\xe2\x82"), "a\uFFFDb\uFFFD");
  EXPECT_FALSE(utf8_error("\xed\xa0\x80").empty());  // a surrogate is no scalar value
}

// Decoding takes just one spelling for given bytes: padding is required, and the bits that padding
// leaves over must be zero.
TEST(Base64, EncodesPaddingAndDecodesStrictly) {
  EXPECT_EQ(base64_encode(std::vector<uint8_t>{1}), "AQ==");
  EXPECT_EQ(base64_encode(std::vector<uint8_t>{1, 2}), "AQI=");
  EXPECT_EQ(base64_encode(std::vector<uint8_t>{1, 2, 3}), "AQID");
  // The second group, "+/8=", has the values 62, 63 and 60, so the bits 111110 111111 111100. Its
  // first 16 bits are 0xfb 0xff and the last two are zero, as they must be.
  EXPECT_EQ(*base64_decode("AQID+/8="), (std::vector<uint8_t>{1, 2, 3, 0xfb, 0xff}));
  // Empty text is valid Base64 for zero bytes, so refusing an empty picture is left to the picture
  // check.
  EXPECT_TRUE(base64_decode("")->empty());
  // "AR==" and "AQJ=" have correct length and padding but leftover bits that are not zero: R is 17
  // (010001), whose low four bits belong to no byte, and J is 9 (001001), whose low two do not.
  // The other entries have missing or misplaced padding, a data URL prefix or a line break.
  for (const char* bad : {"AQ", "AQ=", "AQ=A", "data:image/png;base64,AQID", "AQ\nID", "AR==", "AQJ=", "A===", "=AAA"})
    EXPECT_FALSE(base64_decode(bad)) << bad;
  // The character '-' belongs to the URL variant of Base64, which is refused. The offset counts
  // from 0.
  EXPECT_EQ(base64_decode("AQ-D").error(), "invalid byte '-' (0x2D) at offset 2");
}

// The format is recognised from the leading bytes alone; nothing here is a complete picture.
TEST(ImageCheck, SizeLimitAndFormats) {
  // Folds both outcomes into one string, the error kind or the MIME type, so that each case is a
  // single comparison. The bytes are taken by value, so `limit` is still whole for the next step.
  auto check = [](std::vector<uint8_t> bytes) {
    PreparedImage out;
    auto failure = check_image_for_ai(std::move(bytes), out);
    return failure ? std::string(kind_json_name(failure->kind)) : out.mime;
  };
  std::vector<uint8_t> png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  // Exactly the limit must pass and one byte more must fail. The signature is copied in so that
  // only the size can decide.
  std::vector<uint8_t> limit(kImageLimitBytes, 0);
  std::copy(png.begin(), png.end(), limit.begin());
  EXPECT_EQ(check(limit), "image/png");
  limit.push_back(0);
  EXPECT_EQ(check(limit), "imageTooLarge");
  EXPECT_EQ(check({}), "invalidInput");
  // Seven of the eight PNG signature bytes are not enough, while three bytes suffice for JPEG
  // below.
  EXPECT_EQ(check(std::vector<uint8_t>(png.begin(), png.begin() + 7)), "invalidInput");
  EXPECT_EQ(check({0xFF, 0xD8, 0xFF}), "image/jpeg");
  // The four bytes between RIFF and WEBP are the container's length field. Their arbitrary values
  // show that the field is not checked.
  EXPECT_EQ(check({'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'E', 'B', 'P'}), "image/webp");
  EXPECT_EQ(check({'G', 'I', 'F', '8', '9', 'a'}), "invalidInput");
  EXPECT_EQ(check({'B', 'M', 0, 0}), "invalidInput");
  PreparedImage out;
  EXPECT_EQ(check_image_for_ai({}, out)->message, "Bildformat nicht unterstützt (PNG, JPEG oder WebP).");
}

// Pins the order of the checks in prepare_ask: text length, Base64, picture format, and the key
// last. A step moved ahead of another would change which error the user sees.
TEST(AskPreparation, Base64LimitsAtTheirBoundaries) {
  // Removes the key from the environment, and the empty store below offers none, so a request that
  // passes every picture check must end in MissingKey.
  tl::testing::EnvGuard key("OPENAI_API_KEY", std::nullopt);
  tl::testing::use_credential_store(std::make_shared<tl::testing::MemoryCredentialStore>());
  // A successful preparation is turned into an Api error with the text "no error", so an
  // unexpected success fails the comparison instead of throwing from std::get.
  auto kind_of = [](const RunInput& in) {
    return std::holds_alternative<AiError>(in) ? std::get<AiError>(in) : AiError{AiErrorKind::Api, "no error"};
  };
  AskRequest r{"gpt-5", "low", "", false, std::nullopt, std::nullopt};
  // 27,962,028 characters (the padded text of a 20 MiB picture) fails before decoding.
  r.image_base64 = std::string(27962028, 'A');
  // 20 MiB are 20,971,520 bytes, which need 6,990,507 groups of four characters, or 27,962,028.
  // One group less is the longest text that goes on to the decoder.
  EXPECT_EQ(kind_of(prepare_ask(r)).kind, AiErrorKind::ImageTooLarge);
  // 27,962,024 valid characters pass the length limit and decode (to 20,971,518 bytes).
  std::vector<uint8_t> picture(20971518, 0);
  // The JPEG signature is enough for the format check; the remaining bytes stay zero.
  picture[0] = 0xFF, picture[1] = 0xD8, picture[2] = 0xFF;
  r.image_base64 = base64_encode(picture);
  // 20,971,518 is divisible by 3, which gives 6,990,506 full groups and no padding. The assertion
  // stops the test if the sample misses the boundary it is meant for.
  ASSERT_EQ(r.image_base64->size(), 27962024u);
  // Passing the picture checks, it then meets the missing key.
  EXPECT_EQ(kind_of(prepare_ask(r)).kind, AiErrorKind::MissingKey);
  // A bad picture wins over a missing key.
  r.image_base64 = "";
  // An empty string is a picture that is present but has zero bytes, not an absent one. It decodes
  // without error and then fails the format check.
  EXPECT_EQ(kind_of(prepare_ask(r)).message, "Bildformat nicht unterstützt (PNG, JPEG oder WebP).");
  r.image_base64 = "AQ";
  // rfind with position 0 tests for a prefix; what follows it is the decoder's own text. "AQ"
  // fails for its missing padding.
  EXPECT_EQ(kind_of(prepare_ask(r)).message.rfind("Bild ist kein gültiges Base64: ", 0), 0u);
}

// A request with neither picture nor text is refused by request_body, so each caller has to add at
// least one of them before it can expect a body.
AiRequest sample(std::string model = "gpt-5") { return AiRequest{std::move(model), "low", "Erkläre.", {}, std::nullopt, std::nullopt, false}; }
// The bytes are no real PNG: request_body takes the MIME type as given and does not look at the
// content. They encode to "AQID", which is easy to spot in the expected bodies.
PreparedImage tiny_png() { return PreparedImage{{1, 2, 3}, "image/png"}; }

// The prefix "ERROR " keeps a refusal apart from a body, which starts with a brace, so both can be
// compared as plain text.
std::string body_or_error(const AiRequest& r) {
  auto b = request_body(r);
  if (auto* e = std::get_if<AiError>(&b)) return "ERROR " + e->message;
  return std::get<std::string>(b);
}

// The bodies are compared as exact text, so the key order counts as well: keys stand in
// alphabetical order at every level.
TEST(RequestBody, WireFormAndRefusals) {
  // The blanks around the model name must be gone in the body. With a picture and no text, the
  // user message has the picture as its single part and no empty text part.
  auto first = sample(" gpt-5 ");
  first.image = tiny_png();
  EXPECT_EQ(body_or_error(first),
            R"({"input":[{"content":[{"image_url":"data:image/png;base64,AQID","type":"input_image"}],"role":"user"}],)"
            R"("instructions":"Erkläre.","model":"gpt-5","reasoning":{"effort":"low"},"store":false,"stream":true})");

  // A follow-up question: the picture goes with the first round's user message, the earlier answer
  // follows as an assistant message, and the new text comes last, trimmed from "  Q  " to "Q". Web
  // search adds the two keys `tool_choice` and `tools`.
  auto follow = sample();
  follow.image = tiny_png();
  follow.history = {Turn{std::nullopt, "A"}};
  follow.text = "  Q  ";
  follow.web_search = true;
  EXPECT_EQ(body_or_error(follow),
            R"({"input":[{"content":[{"image_url":"data:image/png;base64,AQID","type":"input_image"}],"role":"user"},)"
            R"({"content":[{"text":"A","type":"output_text"}],"role":"assistant"},)"
            R"({"content":[{"text":"Q","type":"input_text"}],"role":"user"}],"instructions":"Erkläre.","model":"gpt-5",)"
            R"("reasoning":{"effort":"low"},"store":false,"stream":true,"tool_choice":"auto","tools":[{"type":"web_search"}]})");

  struct Case {
    AiRequest request;
    const char* expected;
  };
  // The ideographic space counts as blank too. The text is filled in so that the model is the one
  // thing left to refuse.
  auto blank_model = sample(" \u3000 ");
  blank_model.text = "x";
  auto nothing = sample();
  nothing.text = " \t";
  // The picture belongs to the first round alone. Round one has no question but has the picture
  // and passes; round two has only a blank question and nothing else to send, so the whole request
  // is refused.
  auto second_turn_blank = sample();
  second_turn_blank.image = tiny_png();
  second_turn_blank.text = "Q";
  second_turn_blank.history = {Turn{std::nullopt, "A"}, Turn{" ", "B"}};
  // Refused for the combination: minimal effort together with web search. The two variants further
  // down change one half each and pass.
  auto minimal = sample();
  minimal.text = "x";
  minimal.reasoning_effort = "minimal";
  minimal.web_search = true;
  const Case refusals[] = {
      {blank_model, "ERROR Kein Modell eingestellt."},
      {nothing, "ERROR Weder Bild noch Text zum Senden vorhanden."},
      {second_turn_blank, "ERROR Verlauf enthält eine Runde ohne Bild und ohne Frage."},
      {minimal, "ERROR Websuche geht nicht mit Denkaufwand „minimal“. Bitte in den Einstellungen → KI den Denkaufwand "
                "erhöhen oder die Websuche abschalten."},
  };
  for (const auto& c : refusals) EXPECT_EQ(body_or_error(c.request), c.expected);

  // The effort is compared case-sensitively and sent on as written, so "Minimal" does not trigger
  // the refusal.
  auto other_case = minimal;
  other_case.reasoning_effort = "Minimal";
  EXPECT_NE(body_or_error(other_case).find("\"effort\":\"Minimal\""), std::string::npos);
  auto off = minimal;
  off.web_search = false;
  auto off_body = body_or_error(off);
  EXPECT_NE(off_body.find("\"effort\":\"minimal\""), std::string::npos);
  EXPECT_EQ(off_body.find("tools"), std::string::npos);
  // Empty instructions are sent as an empty string; the key is not left out.
  auto empty_instructions = sample();
  empty_instructions.text = "x";
  empty_instructions.instructions = "";
  EXPECT_NE(body_or_error(empty_instructions).find("\"instructions\":\"\""), std::string::npos);
}

// Feeds chunks and collects the events (or the UTF-8 error) as text.
std::vector<std::string> feed_all(std::initializer_list<std::string> chunks) {
  // One parser takes all chunks, since lines, characters and events may run across chunk borders.
  SseParser p;
  std::vector<std::string> out;
  for (const auto& c : chunks) {
    auto r = p.feed(c);
    if (auto* e = std::get_if<std::string>(&r)) {
      // An invalid chunk leaves a single mark in place of its events, and feeding goes on with the
      // next chunk.
      out.push_back("UTF8");
      continue;
    }
    for (auto& ev : std::get<std::vector<SseEvent>>(r)) out.push_back(ev.name + "|" + ev.data);
  }
  // There is no closing call: an event that was not ended by a blank line when the chunks run out
  // never appears in the result.
  return out;
}

// Each result reads name|data. Expected lists with more than one entry stand in parentheses,
// because the macro would otherwise split its arguments at their commas.
TEST(SseParser, FramingRules) {
  using V = std::vector<std::string>;
  // The chunk border falls inside the data line, which must be put together again before it is
  // read.
  EXPECT_EQ(feed_all({"event: a\ndata: {\"x\":", "1}\n\n"}), V{"a|{\"x\":1}"});
  // The letter ä is the bytes c3 a4. The first chunk ends between them, so an unfinished character
  // at the end of a chunk must wait and not count as invalid UTF-8.
  EXPECT_EQ(feed_all({"data: \xc3", "\xa4\n\n"}), V{"|ä"});  // a character split between chunks
  EXPECT_EQ(feed_all({"data: a\r\n\r\n"}), V{"|a"});
  // Only one carriage return belongs to the line end; the one before it stays part of the data.
  EXPECT_EQ(feed_all({"data: a\r\r\n\n"}), V{"|a\r"});
  // At most one space after the colon is dropped, so the second of two spaces is data.
  EXPECT_EQ(feed_all({"data:a\n\ndata: a\n\ndata:  a\n\n"}), (V{"|a", "|a", "| a"}));
  EXPECT_EQ(feed_all({"data: 1\ndata: 2\n\n"}), V{"|1\n2"});
  // Blank lines, comments and the fields id and retry give no event when no data line came with
  // them.
  EXPECT_EQ(feed_all({"\n\n: comment\n\nid: 3\nretry: 5\n\n"}), V{});
  EXPECT_EQ(feed_all({"Data: x\n\n"}), V{});  // field names are case-sensitive
  // An empty data field still counts as data, so the event is sent out with empty text.
  EXPECT_EQ(feed_all({"data\n\n"}), V{"|"});  // a line without colon is all field name
  // The first block has a name but no data, so it yields nothing, and its name must not stick to
  // the next event.
  EXPECT_EQ(feed_all({"event: e\n\ndata: x\n\n"}), V{"|x"});  // the name ends at a dispatch
  EXPECT_EQ(feed_all({"data: ok\n\ndata: \xff\n\n"}), V{"UTF8"});  // none of the chunk's events count
  // The end of the input does not complete an event; only a blank line does.
  EXPECT_EQ(feed_all({"data: unfinished"}), V{});
}

// Feeds chunks to a parser with a small limit; "TOO LARGE" marks a refused chunk.
std::vector<std::string> feed_limited(size_t limit, std::initializer_list<std::string> chunks) {
  // A small limit lets the cases be counted by hand. The limit is in bytes and applies both to a
  // single line and to the joined data of one event.
  SseParser p(limit);
  std::vector<std::string> out;
  for (const auto& c : chunks) {
    auto r = p.feed(c);
    if (std::holds_alternative<SseTooLarge>(r)) {
      out.push_back("TOO LARGE");
      // Feeding ends at the first refusal, so the mark is the last entry of the result.
      break;
    }
    for (auto& ev : std::get<std::vector<SseEvent>>(r)) out.push_back(ev.data);
  }
  return out;
}

TEST(SseParser, LinesAndEventDataPastTheLimitAreRefused) {
  using V = std::vector<std::string>;
  const std::string ten = "0123456789";
  // "data: " has 6 bytes and the digits have 10, which makes 16. The line feed does not count.
  EXPECT_EQ(feed_limited(16, {"data: " + ten + "\n\n"}), V{ten});  // a line of exactly the limit
  // The second line has 17 bytes. The complete event "ok" before it came in the same chunk and is
  // lost with it.
  EXPECT_EQ(feed_limited(16, {"data: ok\n\ndata: " + ten + "x\n\n"}), V{"TOO LARGE"});  // none of the chunk counts
  // This comment line has 2 + 20 = 22 bytes. It would yield no data, yet it has to be held until
  // its line feed, so the limit covers it.
  EXPECT_EQ(feed_limited(16, {": " + ten + ten + "\n\n"}), V{"TOO LARGE"});  // comments too
  // An unfinished line is refused as soon as it passes the limit, before its line feed.
  EXPECT_EQ(feed_limited(16, {"data: ok\n\n", "data: 0123", "456789x"}), (V{"ok", "TOO LARGE"}));
  // The data lines of one event joined by line feeds: 7 + 1 + 7 = 15 bytes pass, one more line does not.
  EXPECT_EQ(feed_limited(16, {"data: 0123456\ndata: 0123456\n\n"}), V{"0123456\n0123456"});
  // Each line is short enough by itself, at 13 bytes or fewer, but the joined data would reach 15
  // + 1 + 1 = 17 bytes.
  EXPECT_EQ(feed_limited(16, {"data: 0123456\ndata: 0123456\ndata: x\n\n"}), V{"TOO LARGE"});
  // The limit of the program's own parser.
  SseParser real;
  std::string line = "data: " + std::string(kEventDataLimitBytes, 'x');
  EXPECT_TRUE(std::holds_alternative<SseTooLarge>(real.feed(line)));
}

// Turns the action for one event into text. Whatever is not a named action falls into the last
// branch, which needs `kind` and `message`, so a new action type without them stops the build
// here.
std::string act(const std::string& data) {
  // The event name is left empty: the meaning is taken from the `type` inside the JSON data, not
  // from the name of the event.
  auto a = event_action(SseEvent{"", data});
  return std::visit(
      [](auto&& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, action::Delta>) return "delta:" + v.text;
        else if constexpr (std::is_same_v<T, action::SearchStarted>) return "search";
        else if constexpr (std::is_same_v<T, action::SearchDone>) return "searchDone";
        else if constexpr (std::is_same_v<T, action::Source>)
          return "source:" + v.source.url + "|" + v.source.title.value_or("<null>");
        else if constexpr (std::is_same_v<T, action::Completed>) return "completed";
        else if constexpr (std::is_same_v<T, action::Ignore>) return "ignore";
        else return std::string(kind_json_name(v.kind)) + ":" + v.message;
      },
      a);
}

// Covers normal events as well as malformed ones. An unknown type is ignored, but a known type
// without the field it needs, or data without a `type`, is an error that quotes the data.
TEST(EventAction, MeaningOfEachEvent) {
  struct Case {
    std::string data;
    std::string expected;
  };
  // Points that are easy to break: an empty delta is valid while a number is not; refusal text
  // counts as answer text; a failed search also ends the search; a title is trimmed and dropped
  // when blank, but a URL is kept with its blanks and refused only when blank. Error codes are
  // compared case-sensitively, and a quota or rate limit code replaces the service's message with
  // a fixed text.
  const Case cases[] = {
      {R"({"type":"response.output_text.delta","delta":"Hi"})", "delta:Hi"},
      {R"({"type":"response.refusal.delta","delta":"Nein"})", "delta:Nein"},
      {R"({"type":"response.output_text.delta","delta":""})", "delta:"},
      {R"({"type":"response.output_text.delta","delta":3})",
       R"(api:Unerwartetes Ereignis von OpenAI (Delta ohne Text): {"type":"response.output_text.delta","delta":3})"},
      {R"({"type":"response.web_search_call.in_progress"})", "search"},
      {R"({"type":"response.output_item.done","item":{"type":"web_search_call","status":"failed"}})", "searchDone"},
      {R"({"type":"response.output_item.done","item":{"type":"message"}})", "ignore"},
      {R"({"type":"response.output_text.annotation.added","annotation":{"type":"url_citation","url":" u ","title":" T "}})", "source: u |T"},
      {R"({"type":"response.output_text.annotation.added","annotation":{"type":"url_citation","url":"u","title":"  "}})", "source:u|<null>"},
      {R"({"type":"response.output_text.annotation.added","annotation":{"type":"file_citation"}})", "ignore"},
      {R"({"type":"response.output_text.annotation.added","annotation":{"type":"url_citation","url":" "}})",
       R"(api:Unerwartetes Ereignis von OpenAI (Zitat ohne URL): {"type":"response.output_text.annotation.added","annotation":{"type":"url_citation","url":" "}})"},
      {R"({"type":"response.completed","response":7})", "completed"},
      {R"({"type":"response.incomplete","response":{"incomplete_details":{"reason":"max_output_tokens"}}})",
       "api:Die Antwort ist unvollständig (Grund: max_output_tokens)."},
      {R"({"type":"response.incomplete"})", "api:Die Antwort ist unvollständig (Grund: unbekannt)."},
      {R"({"type":"error","code":"insufficient_quota","message":"x"})",
       "quotaExceeded:Das OpenAI-Kontingent ist aufgebraucht (429). Bitte Abrechnung/Guthaben des Kontos prüfen."},
      {R"({"type":"error","code":"rate_limit_exceeded"})",
       "rateLimited:Zu viele Anfragen an OpenAI (429). Bitte kurz warten und erneut versuchen."},
      {R"({"type":"error","code":"Rate_Limit_Exceeded","message":"m"})", "api:OpenAI meldet einen Fehler: m"},
      {R"({"type":"error"})", "api:OpenAI meldet einen Fehler: Unbekannter Fehler im Antwortstrom."},
      {R"({"type":"response.failed","response":{"error":{"code":"server_error","message":"kaputt"}}})",
       "api:OpenAI meldet einen Fehler: kaputt"},
      {R"({"type":"response.failed"})", "api:OpenAI meldet einen Fehler: Die Anfrage ist fehlgeschlagen."},
      {R"({"type":"response.created"})", "ignore"},
      {R"({"kind":1})", R"(api:Unerwartetes Ereignis von OpenAI (ohne `type`): {"kind":1})"},
      {R"([1])", "api:Unerwartetes Ereignis von OpenAI (ohne `type`): [1]"},
      // Outside JSON the reader refuses: the library's own texts, never its prefix.
      {R"({"type":"response.output_text.delta","delta":"x","n":1e400})",
       "api:Unlesbare Antwort von OpenAI: number overflow parsing '1e400'"},
      {"{\"type\":\"response.output_text.delta\",\"delta\":" + std::string(200000, '[') + std::string(200000, ']') + "}",
       "api:Unlesbare Antwort von OpenAI: the JSON nests deeper than " + std::to_string(tl::kMaxJsonDepth) + " levels at byte " +
           std::to_string(45 + tl::kMaxJsonDepth)},
      {"{\"type", "api:Unlesbare Antwort von OpenAI: parse error at line 1, column 7: syntax error while parsing object key - "
                  "invalid string: missing closing quote; last read: '\"type'; expected string literal"},
  };
  // In the deep nesting case, 45 is the number of bytes before the first bracket, so the reported
  // position moves with kMaxJsonDepth. Changing that event's text means counting again.
  for (const auto& c : cases) EXPECT_EQ(act(c.data), c.expected) << c.data;
  // The marker "[DONE]" is not JSON and gets no special treatment here. Only the prefix is
  // compared, as the rest is the reader's description.
  EXPECT_EQ(act("[DONE]").rfind("api:Unlesbare Antwort von OpenAI: ", 0), 0u);
}

// The texts consist of ä, two bytes each, so a cut that counts bytes or splits a character gives a
// visibly different result.
TEST(EventAction, ServerTextsInMessagesAreCut) {
  std::string long_text, cut, message, message_cut;
  for (int i = 0; i < 300; ++i) long_text += "ä";
  // 200 characters, the shorter cut for quoted outside text.
  for (int i = 0; i < 200; ++i) cut += "ä";
  // The service's own message is cut only past kServerMessageMaxChars: 300 characters stay whole.
  for (size_t i = 0; i < kServerMessageMaxChars + 1; ++i) message += "ä";
  // substr counts bytes, so twice the limit in bytes is exactly the limit in characters.
  message_cut = message.substr(0, 2 * kServerMessageMaxChars);
  // When the event is quoted whole, its own syntax counts towards the 200 characters: 9 for
  // {"kind":" and then 191 of the letters.
  const std::string no_type = R"({"kind":")" + long_text + R"("})";
  struct Case {
    std::string data;
    std::string expected;
  };
  const Case cases[] = {
      {R"({"type":"error","message":")" + long_text + R"("})", "api:OpenAI meldet einen Fehler: " + long_text},
      {R"({"type":"response.failed","response":{"error":{"message":")" + long_text + R"("}}})",
       "api:OpenAI meldet einen Fehler: " + long_text},
      {R"({"type":"error","message":")" + message + R"("})", "api:OpenAI meldet einen Fehler: " + message_cut + "…"},
      {R"({"type":"response.failed","response":{"error":{"message":")" + message + R"("}}})",
       "api:OpenAI meldet einen Fehler: " + message_cut + "…"},
      // A message of exactly the limit stays whole, without the mark.
      {R"({"type":"error","message":")" + message_cut + R"("})", "api:OpenAI meldet einen Fehler: " + message_cut},
      // Other outside texts keep the shorter cut.
      {R"({"type":"response.incomplete","response":{"incomplete_details":{"reason":")" + long_text + R"("}}})",
       "api:Die Antwort ist unvollständig (Grund: " + cut + "…)."},
      {no_type, "api:Unerwartetes Ereignis von OpenAI (ohne `type`): " + std::string(first_scalars(no_type, 200)) + "…"},
  };
  // The failure output shows only the start of the data, since these events are very long.
  for (const auto& c : cases) EXPECT_EQ(act(c.data), c.expected) << c.data.substr(0, 60);
  // A reader error that quotes a long unfinished token is cut too.
  auto unreadable = act(R"({"type":")" + std::string(100000, 'q'));
  EXPECT_EQ(unreadable.rfind("api:Unlesbare Antwort von OpenAI: ", 0), 0u);
  // The prefix is pure ASCII, so its size in bytes equals its number of characters. The last 1 is
  // the ellipsis.
  EXPECT_EQ(count_scalars(unreadable), std::string("api:Unlesbare Antwort von OpenAI: ").size() + kQuotedValueMaxChars + 1);
  // The ellipsis takes three bytes in UTF-8, hence the 3.
  EXPECT_EQ(unreadable.substr(unreadable.size() - 3), "…");
}

// Blankness is judged on the trimmed text, but an accepted answer is kept with its blanks. A
// source does not make up for a blank text.
TEST(FinishAnswer, BlankAnswerIsAnError) {
  auto blank = finish_answer(" \n", {{"u", std::nullopt}});
  ASSERT_TRUE(std::holds_alternative<AiError>(blank));
  EXPECT_EQ(std::get<AiError>(blank).message, "Die KI hat eine leere Antwort geliefert.");
  auto kept = finish_answer(" a ", {});
  EXPECT_EQ(std::get<Answer>(kept).text, " a ");
}

// The mapping looks at the status, the error code and the rejected parameter in a fixed order, and
// several rows carry two signals at once to show which one wins.
TEST(HttpErrorMapping, StatusAndCodeRules) {
  struct Case {
    uint16_t status;
    std::string body;
    KeySource source;
    AiErrorKind kind;
    std::string message;
  };
  // The key source changes only the text of a 401, which has to tell the user where to replace the
  // key.
  const auto K = KeySource::Keychain, E = KeySource::Environment;
  const std::string quota = "Das OpenAI-Kontingent ist aufgebraucht (429). Bitte Abrechnung/Guthaben des Kontos prüfen.";
  const std::string rate = "Zu viele Anfragen an OpenAI (429). Bitte kurz warten und erneut versuchen.";
  const std::string big = image_too_large_message();
  // A 401 wins over the quota code. That code wins over 403 and 429, while another code under 429
  // still means the rate limit. Status 413 or the code image_too_large each suffice for a picture
  // that is too large. The parameter "tools" wins over an unknown model, but only in lower case.
  // An empty service message is kept as it is; only a blank body gives "keine Beschreibung".
  const Case cases[] = {
      {401, R"({"error":{"code":"insufficient_quota"}})", K, AiErrorKind::Unauthorized,
       "OpenAI hat den API-Schlüssel aus dem Schlüsselbund abgelehnt (401). Bitte in den Einstellungen neu eingeben."},
      {401, "", E, AiErrorKind::Unauthorized,
       "OpenAI hat den API-Schlüssel aus der Umgebungsvariable OPENAI_API_KEY abgelehnt (401). Bitte die Variable korrigieren oder entfernen."},
      {403, R"({"error":{"code":"insufficient_quota"}})", K, AiErrorKind::QuotaExceeded, quota},
      {429, R"({"error":{"code":"insufficient_quota"}})", K, AiErrorKind::QuotaExceeded, quota},
      {429, R"({"error":{"code":"model_not_found"}})", K, AiErrorKind::RateLimited, rate},
      {413, "egal", K, AiErrorKind::ImageTooLarge, big},
      {500, R"({"error":{"code":"image_too_large"}})", K, AiErrorKind::ImageTooLarge, big},
      {400, R"({"error":{"message":"no tools","param":"tools","code":"model_not_found"}})", K, AiErrorKind::Api,
       "OpenAI lehnt die Websuche für diese Anfrage ab (400): no tools Bitte in den Einstellungen → KI die Websuche abschalten oder ein anderes Modell wählen."},
      {404, R"({"error":{"message":"unknown","code":"model_not_found"}})", K, AiErrorKind::Api,
       "OpenAI kennt das Modell nicht (404): unknown Bitte das Modell in den Einstellungen prüfen."},
      {400, R"({"error":"tools"})", K, AiErrorKind::Api, R"(OpenAI meldet Fehler 400: {"error":"tools"})"},
      {400, R"({"error":{"param":"Tools","message":"m"}})", K, AiErrorKind::Api, "OpenAI meldet Fehler 400: m"},
      {500, R"({"error":{"message":""}})", K, AiErrorKind::Api, "OpenAI meldet Fehler 500: "},
      {503, "  \n ", K, AiErrorKind::Api, "OpenAI meldet Fehler 503: keine Beschreibung"},
      {502, "\n<html>Bad</html>\n", K, AiErrorKind::Api, "OpenAI meldet Fehler 502: <html>Bad</html>"},
      // A body the reader refuses counts as text.
      {500, R"({"error":{"message":"m"},"n":1e400})", K, AiErrorKind::Api, R"(OpenAI meldet Fehler 500: {"error":{"message":"m"},"n":1e400})"},
      {500, "{\"error\":" + std::string(200000, '[') + std::string(200000, ']') + "}", K, AiErrorKind::Api,
       "OpenAI meldet Fehler 500: {\"error\":" + std::string(191, '[')},
  };
  // In the last row the reader refuses the body, so its raw text is quoted: 9 characters for
  // {"error": and 191 brackets make 200.
  for (const auto& c : cases) {
    auto e = http_error(c.status, c.body, c.source);
    EXPECT_EQ(e.kind, c.kind) << c.status << " " << c.body;
    EXPECT_EQ(e.message, c.message) << c.status << " " << c.body;
  }
  std::string umlauts;
  // One character more than the limit; the checks below cut their own samples from this text.
  // Since each letter has two bytes, substr(0, 600) means 300 characters.
  for (size_t i = 0; i < kServerMessageMaxChars + 1; ++i) umlauts += "ä";
  // A body without an error message stands for itself: its first 200 characters, no mark.
  EXPECT_EQ(error_message(nullptr, umlauts), umlauts.substr(0, 400));
  // The service's own message stands unchanged; only one past kServerMessageMaxChars is cut and marked.
  EXPECT_EQ(error_message(Json{{"message", umlauts.substr(0, 600)}}, ""), umlauts.substr(0, 600));
  // Exactly the limit, so no ellipsis may appear.
  EXPECT_EQ(error_message(Json{{"message", umlauts.substr(0, 2 * kServerMessageMaxChars)}}, ""),
            umlauts.substr(0, 2 * kServerMessageMaxChars));
  // One character past the limit: the last letter goes and the ellipsis takes its place.
  EXPECT_EQ(error_message(Json{{"message", umlauts}}, ""), umlauts.substr(0, 2 * kServerMessageMaxChars) + "…");
}

// The failure kind selects the reason in brackets, and the transport's own detail follows
// unchanged. Every kind tried here ends up as a network error.
TEST(NetworkError, ReasonsByFailureKind) {
  EXPECT_EQ(network_error({net::FailureKind::Timeout, "no data for 60000 ms"}).message,
            "Keine Verbindung zu OpenAI (Zeitüberschreitung). Bitte Netzwerk prüfen. Details: no data for 60000 ms");
  EXPECT_EQ(network_error({net::FailureKind::Connect, "refused"}).message,
            "Keine Verbindung zu OpenAI (Verbindung fehlgeschlagen). Bitte Netzwerk prüfen. Details: refused");
  EXPECT_EQ(network_error({net::FailureKind::Other, "x"}).kind, AiErrorKind::Network);
}

// Selection goes by the model id alone. The creation time given to next_selectable is an arbitrary
// 1.
TEST(Models, SelectionRules) {
  struct Case {
    const char* id;
    int expected;  // -1 dropped, 0 kept, 1 kept as snapshot
  };
  // The rules differ by family: a "-pro" model is dropped for gpt but kept for the o series, and
  // o4-mini stays while o1-mini and o3-mini go. "gpt-10" shows that the version is not compared as
  // text, where "10" sorts before "5". A snapshot is recognised by the digit pattern 4-2-2 and not
  // by a real date: 2025-13-99 counts, 2025-8-07 does not.
  const Case cases[] = {
      {"gpt-5", 0}, {"gpt-5-mini", 0}, {"gpt-5-nano", 0}, {"gpt-5-codex", 0}, {"gpt-5.1", 0}, {"gpt-10", 0},
      {"gpt-5-2025-08-07", 1}, {"gpt-5-pro", -1}, {"gpt-5-pro-2025-10-06", -1}, {"gpt-5-chat-latest", -1},
      {"gpt-5-search-api", -1}, {"gpt-4.1", -1}, {"gpt-4o", -1}, {"gpt-4o-mini-tts", -1}, {"gpt-image-1", -1},
      {"gpt-realtime", -1}, {"gpt-audio", -1}, {"o1", 0}, {"o3", 0}, {"o4-mini", 0}, {"o1-pro", 0}, {"o3-pro", 0},
      {"o1-2024-12-17", 1}, {"o3-2025-04-16", 1}, {"o1-mini", -1}, {"o3-mini", -1}, {"o1-mini-2024-09-12", -1},
      {"o3-deep-research", -1}, {"o4-mini-deep-research", -1}, {"omni-moderation-latest", -1}, {"o", -1},
      {"chatgpt-4o-latest", -1}, {"text-embedding-3-large", -1}, {"dall-e-3", -1}, {"whisper-1", -1}, {"tts-1", -1},
      {"gpt-5-2025-8-07", 0}, {"gpt-5-2025-13-99", 1}, {"gpt-5--x", 0}, {"gpt-99999999999", -1},
  };
  for (const auto& c : cases) {
    auto s = next_selectable({c.id, 1});
    // Folds the optional result and its snapshot flag into the one number used in the table.
    int got = s ? (s->snapshot ? 1 : 0) : -1;
    EXPECT_EQ(got, c.expected) << c.id;
  }
}

// The newest model comes first. Among the three created at 100, the snapshot moves behind
// gpt-5-mini although it came before it in the input.
TEST(Models, OrderAndJson) {
  auto sorted = selectable_models({{"o3", 200}, {"gpt-5", 100}, {"gpt-5-2025-08-07", 100}, {"gpt-5-mini", 100}});
  EXPECT_EQ(models_json(sorted).dump(),
            R"([{"id":"o3","created":200,"snapshot":false},{"id":"gpt-5","created":100,"snapshot":false},)"
            R"({"id":"gpt-5-mini","created":100,"snapshot":false},{"id":"gpt-5-2025-08-07","created":100,"snapshot":true}])");
  // An empty list is a valid answer, unlike a missing `data` field.
  EXPECT_TRUE(parse_model_list(R"({"data":[]})")->empty());
  // An entry may also be an array of id and creation time in that order, and negative times are
  // accepted.
  EXPECT_EQ(parse_model_list(R"({"data":[["o3",-5]]})")->at(0).created, -5);
  for (const char* bad : {R"({"object":"list"})", "<html>", R"({"data":[{"id":"gpt-5"}]})", R"({"data":[{"id":"o3","created":1.5}]})"})
    EXPECT_FALSE(parse_model_list(bad)) << bad;
  // The exact texts matter, as they are what is left to find a changed answer format. An error
  // inside an entry names its position counted from 0. In the nesting case, 8 is the number of
  // bytes before the first bracket, the one that opens `data` itself.
  const std::pair<std::string, std::string> refusals[] = {
      {"<html>", "parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: '<'"},
      {R"({"data":[],"n":1e400})", "number overflow parsing '1e400'"},
      {"{\"data\":[" + std::string(100000, '[') + std::string(100000, ']') + "]}",
       "the JSON nests deeper than " + std::to_string(tl::kMaxJsonDepth) + " levels at byte " + std::to_string(8 + tl::kMaxJsonDepth)},
      {R"({"object":"list"})", "missing field `data`"},
      {R"([1])", "invalid type: sequence, expected struct ModelList"},
      {R"({"data":{}})", "invalid type: map, expected a sequence"},
      {R"({"data":[{"id":"gpt-5"}]})", "missing field `created` at data[0]"},
      {R"({"data":[{"id":"o3","created":1},{"created":2}]})", "missing field `id` at data[1]"},
      {R"({"data":[{"id":"o3","created":1.5}]})", "invalid type: floating point `1.5`, expected i64 at data[0]"},
      {R"({"data":[{"id":"o3","created":18446744073709551615}]})",
       "invalid value: integer `18446744073709551615`, expected i64 at data[0]"},
      {R"({"data":[{"id":7,"created":1}]})", "invalid type: integer `7`, expected a string at data[0]"},
      {R"({"data":[["o3"]]})", "invalid length 1, expected struct ListedModel with 2 elements at data[0]"},
      {R"({"data":["x"]})", "invalid type: string \"x\", expected struct ListedModel at data[0]"},
  };
  for (const auto& [body, text] : refusals) {
    auto listed = parse_model_list(body);
    // Stops at the first body that is accepted, because error() may be read only on a failed
    // result.
    ASSERT_FALSE(listed) << body;
    EXPECT_EQ(listed.error(), text) << body;
  }
}

// Plain http is accepted only for the local machine, and those addresses also switch the proxy
// off. Everything else needs https.
TEST(BaseUrl, AcceptedAndRefusedForms) {
  struct Case {
    const char* value;
    const char* url;  // nullptr: refused
    bool no_proxy;
  };
  const Case cases[] = {
      {"https://api.openai.com/v1", "https://api.openai.com/v1", false},
      {"https://proxy.example.org/openai/v1/", "https://proxy.example.org/openai/v1", false},
      {"http://localhost:8080/v1", "http://localhost:8080/v1", true},
      {"http://127.0.0.1:9/x", "http://127.0.0.1:9/x", true},
      {"http://127.200.3.4/v1", "http://127.200.3.4/v1", true},
      {"http://[::1]:5000/v1", "http://[::1]:5000/v1", true},
      {"http://example.org/v1", nullptr, false},
      {"http://localhost.example.org/v1", nullptr, false},
      {"http://128.0.0.1/v1", nullptr, false},
      {"http://10.0.0.1/v1", nullptr, false},
      {"http://[::2]/v1", nullptr, false},
      {"ftp://127.0.0.1/v1", nullptr, false},
      {"https://user:pw@api.example.org/v1", nullptr, false},
      {"https://user@api.example.org/v1", nullptr, false},
      {"https://api.example.org/v1?x=1", nullptr, false},
      {"https://api.example.org/v1#frag", nullptr, false},
      {"api.example.org/v1", nullptr, false},
      {"", nullptr, false},
  };
  for (const auto& c : cases) {
    auto r = parse_base_url(c.value);
    if (c.url) {
      // The result is dereferenced next, so a refusal has to end the test here, with its reason.
      ASSERT_TRUE(r) << c.value << ": " << r.error();
      EXPECT_EQ(r->url, c.url);
      EXPECT_EQ(r->no_proxy, c.no_proxy) << c.value;
    } else {
      EXPECT_FALSE(r) << c.value;
    }
  }
}

// Three endings of a sender: it sends, it is dropped without sending, or it sends after the
// receiver has closed.
TEST(CancelSignal, FiresOnSendOrDropAndReportsDelivery) {
  {
    CancelReceiver r;
    auto s = std::make_unique<CancelSender>(r.sender());
    int woken = 0;
    // The waker is set before the send and must have run by the time the send returns.
    r.set_waker([&] { ++woken; });
    EXPECT_TRUE(s->send());
    EXPECT_TRUE(r.fired());
    EXPECT_EQ(woken, 1);
  }
  {
    CancelReceiver r;
    { auto s = r.sender(); }  // dropped: fires
    // Dropping the sender counts as a cancel, so a run whose owner has gone away does not go on
    // unnoticed.
    EXPECT_TRUE(r.fired());
  }
  {
    CancelReceiver r;
    auto s = r.sender();
    // Closing comes first, so the late send reports false and leaves the receiver unfired. The
    // caller can thus tell that nothing was cancelled.
    r.close();
    EXPECT_FALSE(s.send());  // the run had finished its race
    EXPECT_FALSE(r.fired());
  }
}

// The total depends on the clock, so only the fixed text around it is compared.
TEST(Timing, SummaryForm) {
  // Without any text so far, a dash stands in place of the time to the first text.
  RequestTiming t{std::chrono::steady_clock::now(), std::nullopt, 0};
  EXPECT_EQ(timing_summary(t).rfind("first text -, total ", 0), 0u);
  t.first_text = std::chrono::milliseconds(830);
  t.web_searches = 1;
  auto s = timing_summary(t);
  EXPECT_EQ(s.rfind("first text 830 ms, total ", 0), 0u);
  EXPECT_NE(s.find(" ms, web searches 1"), std::string::npos);
}

// These are the exact texts the page receives. Unlike the request body, the keys keep the order in
// which they were added, with `type` first.
TEST(ChannelMessages, WireForms) {
  // The largest 64-bit id must come out as a whole unsigned number, not negative or rounded. The
  // model name is passed on with its blanks.
  EXPECT_EQ(event::started(18446744073709551615ull, KeySource::Keychain, " m ").dump(),
            R"({"type":"started","requestId":18446744073709551615,"keySource":"keychain","model":" m "})");
  EXPECT_EQ(event::web_search(true).dump(), R"({"type":"webSearch","searching":true})");
  EXPECT_EQ(event::cancelled().dump(), R"({"type":"cancelled"})");
  // The false turns off ASCII escaping, so ä stays as it is; the quote and the line feed are still
  // escaped.
  EXPECT_EQ(event::delta("\"ä\n").dump(-1, ' ', false), "{\"type\":\"delta\",\"text\":\"\\\"ä\\n\"}");
  // A source without a title carries an explicit null, so the key is present in every source.
  EXPECT_EQ(event::done("t", {{"u", std::nullopt}, {"v", "T"}}).dump(),
            R"({"type":"done","text":"t","sources":[{"url":"u","title":null},{"url":"v","title":"T"}]})");
  EXPECT_EQ(event::error({AiErrorKind::MissingKey, "m"}).dump(), R"({"type":"error","error":{"kind":"missingKey","message":"m"}})");
}

}  // namespace
}  // namespace tl::ai

namespace tl::ai {
namespace {

// Both readers accept an object with named fields or an array in field order.
TEST(Readers, AskRequestAndTurns) {
  // The array ends after the four required fields; the optional ones behind them count as not
  // given.
  auto ask = read_ask_request(Json::parse(R"(["gpt-5","low","",true])"));
  ASSERT_TRUE(ask) << ask.error();
  EXPECT_TRUE(ask->web_search);
  EXPECT_FALSE(ask->text);
  // A null in an optional field means the same as leaving it out, and the unknown field "x" is
  // ignored.
  auto full = read_ask_request(Json::parse(R"({"model":"m","reasoningEffort":"e","instructions":"i","webSearch":false,"text":null,"imageBase64":"AQID","x":1})"));
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->image_base64, "AQID");
  EXPECT_EQ(read_ask_request(Json::parse(R"({"model":"m","reasoningEffort":"e","instructions":"i"})")).error(), "missing field `webSearch`");
  // In a required field, null is a wrong type and not a missing field, so the message differs from
  // the one above.
  EXPECT_EQ(read_ask_request(Json::parse(R"({"model":null,"reasoningEffort":"e","instructions":"i","webSearch":false})")).error(),
            "invalid type: null, expected a string");
  // In array form the question comes first and may be null; in object form it may be left out. An
  // answer is always required.
  auto turns = read_turns(Json::parse(R"([[null,"A"],{"answer":"B"},{"question":"Q","answer":"C","extra":1}])"));
  ASSERT_TRUE(turns) << turns.error();
  EXPECT_EQ(*turns, (std::vector<Turn>{{std::nullopt, "A"}, {std::nullopt, "B"}, {"Q", "C"}}));
  EXPECT_EQ(read_turns(Json::parse(R"([{"question":"Q"}])")).error(), "missing field `answer`");
  // A single turn without the surrounding list is refused.
  EXPECT_FALSE(read_turns(Json::parse(R"({"answer":"A"})")));
}

// A refused address must not stop the start: the state falls back to the provider's address and
// logs a warning.
TEST(AiStateAtStart, BaseUrlFromTheEnvironmentOrTheProvider) {
  // Declared before the observer, which writes into it by reference and so has to be destroyed
  // first.
  std::vector<std::string> lines;
  tl::testing::LogObserver observer([&](const log::Record& r) { lines.push_back(std::string(r.message)); });
  struct Case {
    std::optional<std::string> env;
    std::string url;
    bool no_proxy;
    bool warned;
  };
  const Case cases[] = {
      {std::nullopt, "https://api.openai.com/v1", false, false},
      {"http://127.0.0.1:8080/v1/", "http://127.0.0.1:8080/v1", true, false},
      {"http://evil.example.org/v1", "https://api.openai.com/v1", false, true},
      {"https://user:pw@example.org/v1", "https://api.openai.com/v1", false, true},
  };
  for (const auto& c : cases) {
    // The lines are counted per case, so those of the case before must go.
    lines.clear();
    // Has to stand before create_ai_state, which reads the variable, and puts the old value back
    // at the end of each round.
    tl::testing::EnvGuard env("OPENAI_BASE_URL", c.env);
    auto state = create_ai_state();
    EXPECT_EQ(state->base_url, c.url);
    EXPECT_EQ(state->no_proxy, c.no_proxy);
    EXPECT_EQ(state->next_id.load(), 1u);
    EXPECT_FALSE(state->active);
    int warnings = 0;
    for (auto& l : lines) warnings += l.rfind("OPENAI_BASE_URL ignored", 0) == 0;
    EXPECT_EQ(warnings, c.warned ? 1 : 0);
    // The address in effect is logged last, after any warning, also when it is the fallback.
    EXPECT_EQ(lines.back(), "ai service base url: " + c.url);
    // The password in a refused address must not reach the log, not even through the warning about
    // it.
    for (auto& l : lines) EXPECT_EQ(l.find("pw@"), std::string::npos) << l;
  }
}

// Start-up takes OPENAI_API_KEY out of the environment: no child process inherits it and
// /proc/<pid>/environ no longer shows it, while the key source still answers environment.
// Runs in a fresh copy of this test program that gets the key in its initial environment.
TEST(EnvironmentKey, TakenAtStartLeavesNoTraceAndStaysTheSource) {
  constexpr const char* kKey = "sk-TAKEN-7f3a";
  // This variable marks the child process. The same test body thus plays both parts: the child
  // runs the checks in this branch, the parent skips it and starts the child.
  if (std::getenv("TL_TAKE_KEY_PROBE")) {
    // Reports the reason and leaves at once with code 1. _exit skips the test framework, so the
    // exit code alone carries the verdict to the parent.
    auto fail = [](const char* what) {
      std::fprintf(stderr, "probe: %s\n", what);
      std::fflush(stderr);
      ::_exit(1);
    };
    // getenv may return null, from which a std::string must not be built. The two leading blanks
    // identify the first of the two entries.
    if (std::string(std::getenv(kKeyVariable) ? std::getenv(kKeyVariable) : "") != std::string("  ") + kKey)
      fail("the probe did not get the key");
    take_environment_key();
    take_environment_key();  // a second call changes nothing
    if (std::getenv(kKeyVariable)) fail("the variable is still in the environment");
    // Linux shows here the memory block the process was started with. Unsetting a variable only
    // removes its pointer, so the bytes themselves must have been overwritten.
    std::ifstream in("/proc/self/environ");
    // Reads the raw bytes, including the zero bytes between entries. The extra parentheses keep
    // the line from being parsed as a function declaration.
    std::string block((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The second entry's value contains kKey as well, so a copy left behind there is found too.
    if (block.find(kKey) != std::string::npos || block.find(kKeyVariable) != std::string::npos)
      fail("/proc/self/environ still shows the key");
    if (block.find("TL_TAKE_KEY_PROBE=1") == std::string::npos) fail("other variables were wiped too");
    FILE* child = ::popen("cat /proc/self/environ", "r");
    std::string inherited;
    // The character is held as an int so that EOF stays distinct from every byte. If popen failed,
    // the loop does not run and the marker check below reports it.
    for (int c; child && (c = std::fgetc(child)) != EOF;) inherited.push_back(static_cast<char>(c));
    if (child) ::pclose(child);
    // Proves that the output really arrived; with empty output, the check for the key would pass
    // without having shown anything.
    if (inherited.find("TL_TAKE_KEY_PROBE=1") == std::string::npos) fail("the child's environment was not read");
    if (inherited.find(kKey) != std::string::npos) fail("a child process inherited the key");
    // The value is kept as it was, blanks included. Trimming happens only when the key is
    // resolved, as the next check shows.
    if (environment_key() != std::string("  ") + kKey) fail("the value taken is not kept");
    auto key = resolve_key();
    if (!std::holds_alternative<ApiKey>(key)) fail("the key no longer resolves");
    if (std::get<ApiKey>(key).key != kKey || std::get<ApiKey>(key).source != KeySource::Environment)
      fail("the key in effect is not the trimmed variable from the environment");
    if (std::get<KeySource>(key_source()) != KeySource::Environment) fail("the key source is not environment");
    ::_exit(0);
  }
  // The probe: this test alone, in a new process, with the key twice in its environment
  // (an environment may repeat a name; the first one counts).
  pid_t pid = ::fork();
  // Must be an assertion: with a pid of -1, the wait below would take any child.
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Has to match the name of this test. After a rename, the child would not reach the branch
    // above and would check nothing.
    std::string filter = "--gtest_filter=EnvironmentKey.TakenAtStartLeavesNoTraceAndStaysTheSource";
    // Named strings, because execve takes pointers to them and they must live until the call.
    std::string first = std::string(kKeyVariable) + "=  " + kKey, second = std::string(kKeyVariable) + "=" + kKey + "-2";
    char* argv[] = {const_cast<char*>("probe"), filter.data(), nullptr};
    // This is the child's whole environment. The PATH is there for the shell and cat that popen
    // starts.
    char* envp[] = {first.data(), const_cast<char*>("TL_TAKE_KEY_PROBE=1"), second.data(),
                    const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
    ::execve("/proc/self/exe", argv, envp);
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A child killed by a signal has no exit code to read, so this has to be ruled out first.
  ASSERT_TRUE(WIFEXITED(status));
  // 0 means that no check failed, 1 comes from `fail`, and 127 means that the program could not be
  // started again.
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the probe failed (its reason is on standard error)";
}

}  // namespace
}  // namespace tl::ai

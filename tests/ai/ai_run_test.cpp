// Whole AI requests against the loopback test server: the channel transcript of
// each fixture, the exact request on the wire, supersession, ai_cancel, the
// key sources and the model list.
#include <gtest/gtest.h>

#include <algorithm>

#include <thread>

#include "ai/client.h"
#include "ai/commands.h"
#include "ai/mod.h"
#include "ai_test_support.h"
#include "fake_app.h"
#include "shell/log.h"
#include "test_server.h"
#include "util/outside_text.h"

namespace tl::ai {
namespace {

using namespace std::chrono_literals;
using tl::testing::EnvGuard;
using tl::testing::RecordingChannel;

// Fixture for all request tests. One server serves the whole suite, while the credential store and
// the captured log are new for each test. A test picks a server behaviour by fixture name through
// state(), builds input with ask(), runs it, and then reads the channel transcript, the server's
// request log and the captured log lines.
class AiRunTest : public ::testing::Test {
 protected:
  // The server starts once for the suite, so what it recorded outlives a single test. SetUp clears
  // it, which lets tests assert exact request counts.
  static void SetUpTestSuite() { server_ = new tl::testing::AiTestServer(); }
  static void TearDownTestSuite() { delete server_; }

  void SetUp() override {
    store_ = std::make_shared<tl::testing::MemoryCredentialStore>();
    // The key code reads whatever store is installed here. Tests keep store_ to seed entries,
    // provoke failures and count reads behind its back.
    tl::testing::use_credential_store(store_);
    server_->clear();
    // The observer captures this fixture, so it must not outlive it: TearDown takes it off before
    // the members are destroyed. The lock is needed because some tests run requests on their own
    // threads, which log while the test thread reads.
    log::set_observer([this](const log::Record& r) {
      std::lock_guard lock(log_mutex_);
      log_.push_back(std::string(r.message));
    });
  }
  void TearDown() override { log::set_observer(nullptr); }

  // Builds a fresh state, so request ids start at 1 in every state; the "ai request 1" lines
  // expected below rely on that. The fixture name becomes the first part of the URL path, as in
  // /plain/v1/responses. The idle limit is the longest wait for data, and its value shows up in
  // the timeout details, such as "no data for 400 ms".
  std::shared_ptr<AiState> state(const std::string& fixture, std::chrono::milliseconds idle = 5s) {
    auto client = std::make_shared<net::HttpClient>(net::ClientSettings{5s, idle});
    auto s = std::make_shared<AiState>(server_->base(fixture), client, true);
    // Keeps the slow model list test short. A test whose server needs longer has to raise this as
    // well as the idle limit.
    s->model_list_timeout = 1s;
    return s;
  }

  // Returns the request and key by value so that a test can change single fields before moving the
  // pair into run_request. The source is only a label here: no store or variable is read, but the
  // label decides the keySource sent to the page and the wording of a 401.
  static std::pair<AiRequest, ApiKey> ask(std::string text = "Was steht da?", KeySource source = KeySource::Environment) {
    AiRequest r{"gpt-5", "low", "Antworte knapp.", {}, std::move(text), std::nullopt, false};
    return {std::move(r), ApiKey{"test-key", source}};
  }

  // Returns a copy taken under the lock, so callers can iterate without holding it while other
  // threads go on logging.
  std::vector<std::string> log_lines() {
    std::lock_guard lock(log_mutex_);
    return log_;
  }
  // Compares whole lines. Lines that carry timings cannot be matched this way, so tests look for
  // their fixed prefix or ending instead.
  bool logged(const std::string& line) {
    for (auto& l : log_lines())
      if (l == line) return true;
    return false;
  }

  static tl::testing::AiTestServer* server_;
  std::shared_ptr<tl::testing::MemoryCredentialStore> store_;
  std::mutex log_mutex_;
  std::vector<std::string> log_;
};
tl::testing::AiTestServer* AiRunTest::server_ = nullptr;

// Pins the full transcript: started, one message per delta, then done with the joined text. The
// three deltas joined give exactly the text of the done message.
TEST_F(AiRunTest, PlainAnswerStreamsDeltasAndSendsTheExactRequest) {
  auto s = state("plain");
  auto channel = std::make_shared<RecordingChannel>();
  run_request(ask(), *s, channel);
  auto m = channel->messages();
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m[0], R"({"type":"started","requestId":1,"keySource":"environment","model":"gpt-5"})");
  EXPECT_EQ(m[1], R"({"type":"delta","text":"Grüße aus "})");
  EXPECT_EQ(m[2], R"({"type":"delta","text":"dem Test: \"zitiert\"\n"})");
  EXPECT_EQ(m[3], R"({"type":"delta","text":"Zeile 2 – äöü"})");
  EXPECT_EQ(m[4], R"({"type":"done","text":"Grüße aus dem Test: \"zitiert\"\nZeile 2 – äöü","sources":[]})");
  auto requests = server_->log();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "POST");
  EXPECT_EQ(requests[0]["path"], "/plain/v1/responses");
  EXPECT_EQ(requests[0]["authorization"], "Bearer test-key");
  EXPECT_EQ(requests[0]["contentType"], "application/json");
  // The body is compared as a string, so key order and the absence of spaces matter too. Keys come
  // sorted at every level, for example content before role and text before type.
  EXPECT_EQ(requests[0]["body"],
            R"({"input":[{"content":[{"text":"Was steht da?","type":"input_text"}],"role":"user"}],)"
            R"("instructions":"Antworte knapp.","model":"gpt-5","reasoning":{"effort":"low"},"store":false,"stream":true})");
  EXPECT_TRUE(logged("ai request 1: model gpt-5, key from Environment"));
  bool done_line = false;
  // The count is in characters, not bytes: the answer has 43 characters but 50 bytes in UTF-8,
  // because ü, ß, ä, ö and ü take two bytes each and the dash three. Only the prefix is compared
  // since the time after it varies.
  for (auto& l : log_lines()) done_line = done_line || l.rfind("ai request 1 done, 43 chars, first text ", 0) == 0;
  EXPECT_TRUE(done_line);
  // A finished request must clear the active slot, or a later cancel could still find it.
  EXPECT_FALSE(s->active.has_value());
}

TEST_F(AiRunTest, WebSearchSourcesAreDeduplicatedAndTitlesTrimmed) {
  auto s = state("search");
  auto channel = std::make_shared<RecordingChannel>();
  run_request(ask(), *s, channel);
  // Each search is reported as a pair, searching true and then false, and here two pairs are
  // interleaved with the text. The repeated sources appear only in the done message, once per URL.
  EXPECT_EQ(channel->types(), (std::vector<std::string>{"started", "webSearch", "webSearch", "delta", "webSearch",
                                                        "webSearch", "delta", "done"}));
  auto m = channel->messages();
  EXPECT_EQ(m[1], R"({"type":"webSearch","searching":true})");
  EXPECT_EQ(m[2], R"({"type":"webSearch","searching":false})");
  EXPECT_EQ(m.back(), R"({"type":"done","text":"Laut Quelle gilt das.","sources":[{"url":"https://example.org/a","title":"Titel A"},)"
                      R"({"url":"https://example.org/b","title":null}]})");
  // A search that fails does not fail the request: its state goes to the log and the answer still
  // ends with done.
  EXPECT_TRUE(logged("web search call ended as \"failed\""));
}

// Table of failures, each run with its own state and channel. Whatever goes wrong, the transcript
// has to end with exactly one error message, and the messages before it must match the row.
TEST_F(AiRunTest, EachFailureEndsWithOneErrorMessage) {
  struct Case {
    std::string fixture;
    std::vector<std::string> before;  // message types before the final error
    AiErrorKind kind;
    std::string message;  // exact, or a prefix when it ends with "…"
    // Only the rows that wait for a timeout shorten this; the rest keep a limit long enough that a
    // busy machine does not turn another failure into a timeout.
    std::chrono::milliseconds idle = 5s;
    KeySource source = KeySource::Environment;
  };
  const std::string net = "Keine Verbindung zu OpenAI (";
  // The http-401 fixture appears twice because the advice depends on where the key came from: the
  // variable has to be corrected outside the program, a stored key in the settings. Similarly, a
  // 429 is split into rate limit and used-up quota. A stream that ends without its final event is
  // Aborted, whereas a broken transfer or a timeout is Network. Started comes first in every row,
  // even when the server never sends a response head.
  const std::vector<Case> cases = {
      {"error-rate", {"started", "delta"}, AiErrorKind::RateLimited, "Zu viele Anfragen an OpenAI (429). Bitte kurz warten und erneut versuchen."},
      {"error-quota", {"started"}, AiErrorKind::QuotaExceeded, "Das OpenAI-Kontingent ist aufgebraucht (429). Bitte Abrechnung/Guthaben des Kontos prüfen."},
      {"error-server", {"started"}, AiErrorKind::Api, "OpenAI meldet einen Fehler: Interner Fehler"},
      {"failed", {"started"}, AiErrorKind::Api, "OpenAI meldet einen Fehler: Das Modell ist überlastet"},
      {"http-401", {"started"}, AiErrorKind::Unauthorized, "OpenAI hat den API-Schlüssel aus der Umgebungsvariable OPENAI_API_KEY abgelehnt (401). Bitte die Variable korrigieren oder entfernen."},
      {"http-401", {"started"}, AiErrorKind::Unauthorized, "OpenAI hat den API-Schlüssel aus dem Schlüsselbund abgelehnt (401). Bitte in den Einstellungen neu eingeben.", 5s, KeySource::Keychain},
      {"http-429-rate", {"started"}, AiErrorKind::RateLimited, "Zu viele Anfragen an OpenAI (429). Bitte kurz warten und erneut versuchen."},
      {"http-429-quota", {"started"}, AiErrorKind::QuotaExceeded, "Das OpenAI-Kontingent ist aufgebraucht (429). Bitte Abrechnung/Guthaben des Kontos prüfen."},
      {"http-400-tools", {"started"}, AiErrorKind::Api, "OpenAI lehnt die Websuche für diese Anfrage ab (400): Web search is not supported. Bitte in den Einstellungen → KI die Websuche abschalten oder ein anderes Modell wählen."},
      {"http-404-model", {"started"}, AiErrorKind::Api, "OpenAI kennt das Modell nicht (404): The model `gpt-x` does not exist Bitte das Modell in den Einstellungen prüfen."},
      {"http-413", {"started"}, AiErrorKind::ImageTooLarge, "Das Bild ist zu groß für die KI (Grenze 20 MB). Bitte einen kleineren Ausschnitt wählen."},
      {"http-500-json", {"started"}, AiErrorKind::Api, "OpenAI meldet Fehler 500: The server had an error"},
      {"http-502-html", {"started"}, AiErrorKind::Api, "OpenAI meldet Fehler 502: <html>\n<head><title>502 Bad Gateway</title></head>\n<body>bad gateway</body></html>"},
      {"http-503-empty", {"started"}, AiErrorKind::Api, "OpenAI meldet Fehler 503: keine Beschreibung"},
      {"malformed", {"started", "delta"}, AiErrorKind::Api, "Unlesbare Antwort von OpenAI: …"},
      {"done-marker", {"started"}, AiErrorKind::Api, "Unlesbare Antwort von OpenAI: …"},
      {"invalid-utf8", {"started"}, AiErrorKind::Api, "Antwort von OpenAI ist kein gültiges UTF-8: …"},
      {"incomplete", {"started", "delta"}, AiErrorKind::Api, "Die Antwort ist unvollständig (Grund: max_output_tokens)."},
      {"blank", {"started", "delta"}, AiErrorKind::Api, "Die KI hat eine leere Antwort geliefert."},
      {"no-type", {"started"}, AiErrorKind::Api, "Unerwartetes Ereignis von OpenAI (ohne `type`): {\"kind\":\"x\"}"},
      {"early-end", {"started", "delta", "delta"}, AiErrorKind::Aborted, "Die Verbindung zu OpenAI ist abgebrochen, bevor die Antwort vollständig war."},
      {"short-body", {"started", "delta"}, AiErrorKind::Network, net + "Übertragung unterbrochen). Bitte Netzwerk prüfen. Details: …"},
      {"chunk-cut", {"started", "delta"}, AiErrorKind::Network, net + "Übertragung unterbrochen). Bitte Netzwerk prüfen. Details: …"},
      {"reset", {"started", "delta"}, AiErrorKind::Network, net + "Übertragung unterbrochen). Bitte Netzwerk prüfen. Details: …"},
      {"stall", {"started", "delta"}, AiErrorKind::Network, net + "Zeitüberschreitung). Bitte Netzwerk prüfen. Details: no data for 400 ms", 400ms},
      {"no-head", {"started"}, AiErrorKind::Network, net + "Zeitüberschreitung). Bitte Netzwerk prüfen. Details: no data for 400 ms", 400ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    auto s = state(c.fixture, c.idle);
    auto channel = std::make_shared<RecordingChannel>();
    auto input = ask();
    // The same key text is sent either way; only its label changes, which is what selects between
    // the two 401 messages.
    input.second.source = c.source;
    run_request(std::move(input), *s, channel);
    auto types = channel->types();
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.back(), "error");
    // With the final error removed, the remaining types must equal the row exactly, so an
    // additional error or a stray done would fail here.
    types.pop_back();
    EXPECT_EQ(types, c.before);
    auto error = channel->last()["error"];
    EXPECT_EQ(error["kind"], std::string(kind_json_name(c.kind)));
    auto message = error["message"].get<std::string>();
    // The ellipsis takes three bytes in UTF-8, hence the 3. A row ending in it is compared as a
    // prefix: "Unlesbare Antwort von OpenAI: …" accepts any details after the colon and space. The
    // size check comes first because size() - 3 would wrap around for a shorter string.
    if (c.message.size() >= 3 && c.message.compare(c.message.size() - 3, 3, "…") == 0)
      EXPECT_EQ(message.rfind(c.message.substr(0, c.message.size() - 3), 0), 0u) << message;
    else
      EXPECT_EQ(message, c.message);
    // The key must not leak into what the page shows, whichever way the request failed.
    EXPECT_EQ(message.find("test-key"), std::string::npos);
  }
}

// An error answer whose body breaks off still ends with the status's error; the broken body is only logged.
TEST_F(AiRunTest, AnUnreadableErrorBodyIsLoggedAndTheStatusStillReported) {
  auto s = state("error-body-cut");
  auto channel = std::make_shared<RecordingChannel>();
  run_request(ask(), *s, channel);
  ASSERT_EQ(channel->types().back(), "error");
  // The same fallback words as for an empty error body, so the page still learns the status. The
  // reason why the body could not be read goes to the log alone.
  EXPECT_EQ(channel->last()["error"]["message"], "OpenAI meldet Fehler 500: keine Beschreibung");
  auto lines = log_lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("error body of HTTP 500 Internal Server Error unreadable: ", 0) == 0;
  })) << ::testing::PrintToString(lines);
}

// std::string's fill constructor repeats a single char, which cannot express a two-byte character
// such as ä.
std::string repeated(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// A real-looking message of the service, 411 characters, its advice at the end (the server's ADVICE).
const std::string advice =
    "The parameter 'reasoning.effort' was set to 'minimal', which the model 'gpt-5-pro' does not support in the Responses API. "
    "The request also lists the tool 'web_search', and a web search needs a reasoning effort of at least 'low'. "
    "Supported values for this model are: 'low', 'medium' and 'high'. "
    "To continue, set 'reasoning.effort' to one of the supported values, or remove the tool 'web_search' from the request.";

// The service's own message of a failure reaches the page whole, however it comes: real ones
// that list the allowed values and end with advice run to a few hundred characters.
TEST_F(AiRunTest, AServerMessageOfAFewHundredCharactersReachesThePageWhole) {
  // Guards the test's own premise: the text has to be longer than a log quote but shorter than the
  // cut for the page, so that the two limits can be told apart. It is plain ASCII, so bytes and
  // characters are the same number.
  ASSERT_EQ(advice.size(), 411u);
  // Three routes to the page: two errors reported inside the stream, and one as the body of an
  // HTTP 400, which has its own introductory words.
  const std::pair<std::string, std::string> cases[] = {
      {"error-advice", "OpenAI meldet einen Fehler: " + advice},
      {"failed-advice", "OpenAI meldet einen Fehler: " + advice},
      {"http-400-advice", "OpenAI meldet Fehler 400: " + advice},
  };
  for (const auto& [fixture, message] : cases) {
    SCOPED_TRACE(fixture);
    auto s = state(fixture);
    auto channel = std::make_shared<RecordingChannel>();
    run_request(ask(), *s, channel);
    ASSERT_EQ(channel->types(), (std::vector<std::string>{"started", "error"}));
    EXPECT_EQ(channel->last()["error"]["kind"], "api");
    EXPECT_EQ(channel->last()["error"]["message"], message);
  }
}

// The log quotes what the service wrote at the length of every quoted outside text, and keeps
// the program's own words around it whole: the advice after a long message of the service.
TEST_F(AiRunTest, TheFailureLogLineQuotesOnlyTheServersMessage) {
  // Derived from the constant so that it follows a change of the limit. Cutting by bytes is
  // correct here only because the advice is ASCII.
  const std::string quoted = advice.substr(0, tl::kQuotedValueMaxChars) + "…";
  // In the first row the program's own sentence must still follow the cut quote, which shows that
  // the cut applies to the service's text and not to the finished line. The last row has a short
  // message and therefore no ellipsis.
  const std::pair<std::string, std::string> cases[] = {
      {"http-400-tools-advice",
       "Api: OpenAI lehnt die Websuche für diese Anfrage ab (400): " + quoted +
           " Bitte in den Einstellungen → KI die Websuche abschalten oder ein anderes Modell wählen."},
      {"error-advice", "Api: OpenAI meldet einen Fehler: " + quoted},
      {"http-400-advice", "Api: OpenAI meldet Fehler 400: " + quoted},
      {"http-404-model", "Api: OpenAI kennt das Modell nicht (404): The model `gpt-x` does not exist Bitte das Modell in den Einstellungen prüfen."},
  };
  for (const auto& [fixture, logged_error] : cases) {
    SCOPED_TRACE(fixture);
    {
      // Each round uses a new state and so logs as request 1 again. Without clearing, the failure
      // lines of earlier rounds would also match the prefix below and break the count of one.
      std::lock_guard lock(log_mutex_);
      log_.clear();
    }
    auto channel = std::make_shared<RecordingChannel>();
    run_request(ask(), *state(fixture), channel);
    ASSERT_EQ(channel->types().back(), "error");
    // The page still gets the service's message whole.
    EXPECT_NE(channel->last()["error"]["message"].get<std::string>().find(fixture == "http-404-model" ? "gpt-x" : advice), std::string::npos);
    std::vector<std::string> failed;
    for (auto& l : log_lines())
      if (l.rfind("ai request 1 failed, ", 0) == 0) failed.push_back(l);
    ASSERT_EQ(failed.size(), 1u) << ::testing::PrintToString(log_lines());
    // Compares only the ending, which skips the varying times in the middle of the line.
    EXPECT_TRUE(failed[0].ends_with(", web searches 0: " + logged_error)) << failed[0];
  }
}

// Values from the service in the log lines of an ask are quoted: the model id (the page chose
// it from the service's list) and the state of a web search.
TEST_F(AiRunTest, LongServerValuesAreQuotedInTheLog) {
  auto input = ask();
  input.first.model = std::string(10000, 'm');
  auto channel = std::make_shared<RecordingChannel>();
  run_request(std::move(input), *state("search-long-status"), channel);
  EXPECT_EQ(channel->types().back(), "done");
  // The page gets the model id back in full, all 10,000 characters; only the log shortens it.
  EXPECT_EQ(Json::parse(channel->messages().front())["model"], std::string(10000, 'm'));
  // Limits the output of a failed check, since the captured lines could be very long if the
  // quoting did not work.
  const auto head = [](const std::vector<std::string>& lines) { return ::testing::PrintToString(lines).substr(0, 600); };
  EXPECT_TRUE(logged("ai request 1: model " + std::string(tl::kQuotedValueMaxChars, 'm') + "…, key from Environment")) << head(log_lines());
  // One character fewer than for the model: the opening quotation mark takes up one of the kept
  // characters, and the closing one falls to the cut.
  EXPECT_TRUE(logged("web search call ended as \"" + std::string(tl::kQuotedValueMaxChars - 1, 's') + "…")) << head(log_lines());
  // Upper bound in bytes: at most four per kept character, plus room for the program's fixed
  // words.
  for (auto& l : log_lines()) EXPECT_LT(l.size(), 4 * tl::kQuotedValueMaxChars + 400) << l.substr(0, 80);
}

// Covers three different limits: the cut of a service message, the largest accepted stream event,
// and the amount read of an error body. Each must end as an ordinary api error with a bounded
// text.
TEST_F(AiRunTest, HugeServerTextsNeverReachThePageOrTheLogWhole) {
  struct Case {
    std::string fixture;
    std::vector<std::string> before;  // message types before the final error
    std::string message;
  };
  const std::string too_large = "Antwort von OpenAI enthält ein zu großes Ereignis (Grenze 4 MB).";
  // The first row uses ä to show that the cut counts characters: 1,000 of them are 2,000 bytes. In
  // the last row the raw body stands in for the message and is cut to 200 characters without an
  // ellipsis: the opening {"error": {"message": " takes 23, leaving 177 times z.
  const std::vector<Case> cases = {
      // A message under the event limit is cut to its first 1,000 characters.
      {"error-long-message", {"started"}, "OpenAI meldet einen Fehler: " + repeated("ä", kServerMessageMaxChars) + "…"},
      {"error-huge-message", {"started"}, too_large},
      {"huge-delta", {"started", "delta"}, too_large},
      {"huge-no-type", {"started"}, too_large},
      {"http-500-long", {"started"}, "OpenAI meldet Fehler 500: " + std::string(kServerMessageMaxChars, 'y') + "…"},
      // Past the read limit the body is no longer JSON: its start stands for the description.
      {"http-500-huge", {"started"}, "OpenAI meldet Fehler 500: " + (R"({"error": {"message": ")" + std::string(200, 'z')).substr(0, 200)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    auto s = state(c.fixture, 30s);  // the server builds its huge texts slowly on a busy machine
    auto channel = std::make_shared<RecordingChannel>();
    run_request(ask(), *s, channel);
    auto types = channel->types();
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.back(), "error");
    types.pop_back();
    // In the huge-delta row a small delta went out before the oversized event, and it stays with
    // the page; the oversized one is dropped whole instead of being cut.
    EXPECT_EQ(types, c.before);
    EXPECT_EQ(channel->last()["error"]["kind"], "api");
    EXPECT_EQ(channel->last()["error"]["message"], c.message);
    // At most the cut server text (4 bytes a character at most) and the fixed words around it;
    // the log quotes it shorter still.
    const size_t bound = 4 * kServerMessageMaxChars + 400;
    for (auto& m : channel->messages()) EXPECT_LT(m.size(), bound) << m.substr(0, 80);
    const size_t log_bound = 4 * tl::kQuotedValueMaxChars + 400;
    // The log is not cleared between rounds, so each round checks the earlier lines again too.
    for (auto& l : log_lines()) EXPECT_LT(l.size(), log_bound) << l.substr(0, 80);
  }
}

TEST_F(AiRunTest, AnAnswerPastItsLimitEndsWithAnErrorAndKeepsItsText) {
  auto s = state("long-answer", 30s);
  auto channel = std::make_shared<RecordingChannel>();
  run_request(ask(), *s, channel);
  auto m = channel->messages();
  ASSERT_GE(m.size(), 2u);
  auto types = channel->types();
  EXPECT_EQ(types.front(), "started");
  EXPECT_EQ(types.back(), "error");
  size_t sent = 0;
  // Skips started at the front and the error at the end. Writing i + 1 < size avoids a subtraction
  // on an unsigned value.
  for (size_t i = 1; i + 1 < m.size(); ++i) {
    ASSERT_EQ(types[i], "delta");
    // Measures the decoded text, because JSON escapes would make the raw message longer than what
    // the limit counts.
    sent += Json::parse(m[i])["text"].get<std::string>().size();
  }
  EXPECT_EQ(sent, kAnswerLimitBytes);  // every delta up to the limit went out; the one past it did not
  EXPECT_EQ(channel->last()["error"]["kind"], "api");
  EXPECT_EQ(channel->last()["error"]["message"], "Die Antwort von OpenAI ist zu lang (Grenze 1 MB) und wurde abgebrochen.");

  // The sources go out with the answer and count against the same limit.
  auto sourced = std::make_shared<RecordingChannel>();
  // The text alone is within the limit, so its delta arrives. Adding the sources goes over it, and
  // the request then ends with the error in place of done.
  run_request(ask(), *state("many-sources", 30s), sourced);
  EXPECT_EQ(sourced->types(), (std::vector<std::string>{"started", "delta", "error"}));
  EXPECT_EQ(sourced->last()["error"]["message"], "Die Antwort von OpenAI ist zu lang (Grenze 1 MB) und wurde abgebrochen.");
}

// The streams keep data coming, so the idle limit never fires. The overall limit must end the
// request with the same timeout words that an idle stream gets.
TEST_F(AiRunTest, AnAskEndsAtItsOverallTimeLimitHoweverBusyTheStream) {
  for (std::string fixture : {"keep-alive", "drip"}) {
    SCOPED_TRACE(fixture);
    auto s = state(fixture, 5s);
    s->ask_time_limit = 1s;  // far under the idle limit: only the overall limit can end it
    auto channel = std::make_shared<RecordingChannel>();
    run_request(ask(), *s, channel);
    auto types = channel->types();
    // Only the first and last message are fixed; how many deltas fit into the one second depends
    // on the machine.
    EXPECT_EQ(types.front(), "started");
    EXPECT_EQ(types.back(), "error");
    auto error = channel->last()["error"];
    EXPECT_EQ(error["kind"], "network");
    auto message = error["message"].get<std::string>();
    EXPECT_EQ(message.rfind("Keine Verbindung zu OpenAI (Zeitüberschreitung). Bitte Netzwerk prüfen. Details: ", 0), 0u) << message;
  }
  // The loop above overrides the limit, so the default is checked on a separate state. It never
  // runs a request, which is why it can do without a client.
  EXPECT_EQ(AiState("x", nullptr).ask_time_limit, std::chrono::minutes(10));
}

TEST_F(AiRunTest, SlowChunksUnderTheIdleLimitFinish) {
  auto s = state("slow", 1500ms);
  auto channel = std::make_shared<RecordingChannel>();
  run_request(ask(), *s, channel);
  EXPECT_EQ(channel->types().back(), "done");
  // 1 + 12 + 1 = 14: the count also shows that deltas arriving apart are passed on one by one,
  // neither merged nor lost.
  EXPECT_EQ(channel->messages().size(), 14u);  // started, 12 deltas, done
}

TEST_F(AiRunTest, KeyWithControlBytesIsRefusedBeforeSending) {
  auto s = state("plain");
  auto channel = std::make_shared<RecordingChannel>();
  auto input = ask();
  // Line breaks in a header value would end the header and begin another one, so such a key has to
  // be refused before anything is written to the connection.
  input.second.key = "sk-abc\r\nX-Evil: 1";
  run_request(std::move(input), *s, channel);
  EXPECT_EQ(channel->types(), (std::vector<std::string>{"started", "error"}));
  auto message = channel->last()["error"]["message"].get<std::string>();
  EXPECT_EQ(message.rfind("Keine Verbindung zu OpenAI (Übertragung unterbrochen).", 0), 0u);
  // The refusal must not quote the key, neither here for the page nor in the log lines checked
  // below.
  EXPECT_EQ(message.find("sk-abc"), std::string::npos);
  EXPECT_TRUE(server_->log().empty());
  for (auto& l : log_lines()) EXPECT_EQ(l.find("sk-abc"), std::string::npos) << l;
}

TEST_F(AiRunTest, InputErrorsAndBodyRefusals) {
  auto s = state("plain");
  auto channel = std::make_shared<RecordingChannel>();
  // An error found before the request exists is passed in place of the request. It produces no
  // started message, as there is no model or key source to name, but it still uses up an id: the
  // next request on this state is number 2.
  run_request(AiError{AiErrorKind::MissingKey, "kein Schlüssel"}, *s, channel);
  EXPECT_EQ(channel->messages(), (std::vector<std::string>{R"({"type":"error","error":{"kind":"missingKey","message":"kein Schlüssel"}})"}));
  // A dash stands for "no text arrived". The log names the kind MissingKey, while the page
  // receives missingKey.
  EXPECT_TRUE(logged("ai request 1 failed, first text -, total 0 ms, web searches 0: MissingKey: kein Schlüssel"));

  auto blank = std::make_shared<RecordingChannel>();
  auto input = ask();
  input.first.model = "  ";
  run_request(std::move(input), *s, blank);
  // The model is checked only after started has been sent, so the page sees its blank model echoed
  // first and the error second.
  EXPECT_EQ(blank->messages(), (std::vector<std::string>{R"({"type":"started","requestId":2,"keySource":"environment","model":"  "})",
                                                         R"({"type":"error","error":{"kind":"invalidInput","message":"Kein Modell eingestellt."}})"}));
  EXPECT_TRUE(server_->log().empty());
}

// Requests on one state exclude each other: a new one takes the next id and ends the one before as
// cancelled. The threads are needed because run_request blocks until its request is over.
TEST_F(AiRunTest, ANewerRequestSupersedesAndCancelStopsOnce) {
  auto held = state("hold", 30s);
  auto first = std::make_shared<RecordingChannel>();
  std::thread t1([&] { run_request(ask(), *held, first); });
  // Also fixes the order: request 1 must be active before the second thread starts, or the two
  // could swap ids.
  first->wait_for(2);  // started + the first delta: the stream is held open

  // An input error supersedes it all the same and takes id 2.
  auto second = std::make_shared<RecordingChannel>();
  std::thread t2([&] { run_request(ask(), *held, second); });
  // Returns only because the newer request ended this one; the server itself holds the stream
  // open.
  t1.join();
  EXPECT_EQ(first->types(), (std::vector<std::string>{"started", "delta", "cancelled"}));
  EXPECT_TRUE(logged("ai request 1 superseded by 2"));

  // Waits until request 2 is active and streaming, so that the cancel below meets a running
  // request.
  second->wait_for(2);
  // Only the id of the active request is accepted, so a late cancel from the page for an old
  // request cannot stop its successor.
  EXPECT_FALSE(cancel_request(*held, 1));  // not the active one
  EXPECT_FALSE(cancel_request(*held, 99));
  EXPECT_TRUE(cancel_request(*held, 2));
  // False at once, even if the thread has not finished yet: a request can be cancelled only once.
  EXPECT_FALSE(cancel_request(*held, 2));
  t2.join();
  EXPECT_EQ(second->types(), (std::vector<std::string>{"started", "delta", "cancelled"}));
  EXPECT_FALSE(held->active.has_value());
  bool cancelled_line = false;
  for (auto& l : log_lines()) cancelled_line = cancelled_line || l.rfind("ai request 2 cancelled, first text ", 0) == 0;
  EXPECT_TRUE(cancelled_line);

  auto third = std::make_shared<RecordingChannel>();
  std::thread t3([&] { run_request(ask(), *held, third); });
  third->wait_for(2);
  auto failing = std::make_shared<RecordingChannel>();
  // Runs on the test's own thread and returns without contacting the server. Even a request that
  // fails immediately supersedes the running one, which is why the third thread can be joined
  // next.
  run_request(AiError{AiErrorKind::InvalidInput, "x"}, *held, failing);  // id 4
  t3.join();
  EXPECT_EQ(third->types().back(), "cancelled");
  EXPECT_EQ(failing->types(), std::vector<std::string>{"error"});
  // The failed request left no active entry behind, so its id has nothing to cancel.
  EXPECT_FALSE(cancel_request(*held, 4));  // already finished
}

// Once cancelled has been sent, nothing may follow it, although the server is still producing
// text.
TEST_F(AiRunTest, NoDeltaAfterACancel) {
  auto s = state("drip", 10s);
  auto channel = std::make_shared<RecordingChannel>();
  std::thread run([&] { run_request(ask(), *s, channel); });
  channel->wait_for(4);  // started and three deltas
  EXPECT_TRUE(cancel_request(*s, 1));
  run.join();
  auto types = channel->types();
  EXPECT_EQ(types.back(), "cancelled");
  types.pop_back();
  // The number of deltas is left open because more may arrive between the wait and the cancel.
  // Index 0 is the started message.
  for (size_t i = 1; i < types.size(); ++i) EXPECT_EQ(types[i], "delta");
  size_t count = channel->messages().size();
  // At one delta every 50 ms this pause covers about four more, enough to expose a late one.
  std::this_thread::sleep_for(200ms);  // the server keeps dripping to a closed connection
  EXPECT_EQ(channel->messages().size(), count);
}

TEST_F(AiRunTest, RefusedMessagesAreLoggedAndTheRunStillEnds) {
  auto s = state("plain");
  auto channel = std::make_shared<RecordingChannel>();
  channel->refuse = true;
  run_request(ask(), *s, channel);
  int refused = 0;
  for (auto& l : log_lines()) refused += l == "ai event could not reach the webview: the page is gone";
  // Started, three deltas and done, as in the plain transcript: each refused message is logged,
  // and a refusal of this sort does not end the run early.
  EXPECT_EQ(refused, 5);
  EXPECT_FALSE(s->active.has_value());
}

// The page that asked goes while the answer streams (its window was destroyed by another
// client): its channel takes nothing any more. The refusal is logged once, not once per
// delta, and the request ends as cancelled at once instead of streaming on to nobody.
TEST_F(AiRunTest, AnAskWhosePageWentEndsCancelledWithOneLine) {
  auto s = state("drip", 10s);  // a delta every 50 ms, 400 of them unless the client goes
  auto channel = std::make_shared<RecordingChannel>();
  // Unlike refuse above, this reports that the page is gone for good, and that is what makes the
  // run stop instead of trying every further message.
  channel->gone_after = 4;  // started and three deltas
  run_request(ask(), *s, channel);
  // The server notices the connection's end at its next delta.
  Json drips;
  // Polls for up to 60 seconds (600 times 100 ms) and stops as soon as the server has recorded how
  // many deltas it wrote. That happens on the server's side, after run_request has already
  // returned.
  for (int i = 0; i < 600 && (drips = server_->drips()).empty(); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_FALSE(drips.empty());
  // 400 is the full length of the stream, so a smaller number proves that the connection was
  // closed early.
  for (const auto& written : drips) EXPECT_LT(written.get<int>(), 400) << "the request streamed on to a page that was gone";
  int refused = 0;
  const auto lines = log_lines();
  for (auto& l : lines) refused += l.rfind("ai event could not reach the webview: ", 0) == 0;
  EXPECT_EQ(refused, 1);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("ai request 1 cancelled, ", 0) == 0; }));
  // No cancelled message appears in the transcript, because the channel accepts nothing more; the
  // log line is the only trace of how the request ended.
  EXPECT_EQ(channel->types(), (std::vector<std::string>{"started", "delta", "delta", "delta"}));
  EXPECT_FALSE(s->active.has_value());
  // The next ask, from the page that came instead, runs as ever.
  auto next = std::make_shared<RecordingChannel>();
  auto plain = state("plain");
  run_request(ask(), *plain, next);
  EXPECT_EQ(next->types().back(), "done");
}

TEST_F(AiRunTest, AskCommandResolvesTheKeyFromEachSource) {
  auto s = state("plain");
  {
    // The blanks around the key are trimmed before it goes into the header. The store holds a key
    // as well, which shows that the variable takes precedence.
    EnvGuard env("OPENAI_API_KEY", "  env-key \t");
    store_->set(kKeyService, kKeyAccount, "store-key");
    auto channel = std::make_shared<RecordingChannel>();
    ask_command(AskRequest{"gpt-5", "low", "", false, "Hallo", std::nullopt}, *s, channel);
    EXPECT_EQ(Json::parse(channel->messages()[0])["keySource"], "environment");
    EXPECT_EQ(server_->log().back()["authorization"], "Bearer env-key");
  }
  {
    // Without the variable the lookup moves on to the store, which still holds the key set in the
    // block above.
    EnvGuard env("OPENAI_API_KEY", std::nullopt);
    auto channel = std::make_shared<RecordingChannel>();
    ask_command(AskRequest{"gpt-5", "low", "", false, "Hallo", std::nullopt}, *s, channel);
    EXPECT_EQ(Json::parse(channel->messages()[0])["keySource"], "keychain");
    EXPECT_EQ(server_->log().back()["authorization"], "Bearer store-key");
  }
}

TEST_F(AiRunTest, KeySourcesAndKeyCommands) {
  tl::testing::FakeApp app;
  // Folds both outcomes into one string, the source's JSON name or the error message, so that each
  // check fits on one line.
  auto source = [] {
    auto r = key_source();
    return std::holds_alternative<AiError>(r) ? std::get<AiError>(r).message : std::string(source_json_name(std::get<KeySource>(r)));
  };
  {
    EnvGuard env("OPENAI_API_KEY", std::nullopt);
    EXPECT_EQ(source(), "Kein OpenAI-API-Schlüssel hinterlegt. Bitte in den Einstellungen eingeben.");
    // An entry that is only blanks is told apart from a missing one, and the message says so.
    store_->set(kKeyService, kKeyAccount, " \t ");
    EXPECT_EQ(source(), "Der API-Schlüssel im Schlüsselbund ist leer. Bitte in den Einstellungen neu eingeben.");
    store_->fail_with("dbus kaputt");
    auto r = key_source();
    EXPECT_EQ(std::get<AiError>(r).kind, AiErrorKind::Keychain);
    EXPECT_EQ(std::get<AiError>(r).message, "Der Schlüsselbund des Systems ist nicht erreichbar: dbus kaputt");
    store_->fail_with("");

    // Refusals store nothing and send nothing.
    for (const char* bad : {"", "  ", "sk a", "sk\ta", "sk\u00a0a", "sk\u0085a", "sk\x7f" "a", "sk\u0080a", "sk\u3000a",
                            "sk\u2028a", "sk\xff" "a", "sk\xe3\x80" "a"}) {
      // The list covers blank keys, inner white space and control characters from ASCII and beyond
      // (such as the no-break and the ideographic space), and invalid UTF-8: a lone FF and a
      // three-byte sequence cut after E3 80. The split literals keep the following a from being
      // read as part of the hex escape.
      auto set = set_key(app, bad);
      ASSERT_TRUE(std::holds_alternative<AiError>(set)) << bad;
      EXPECT_EQ(std::get<AiError>(set).kind, AiErrorKind::InvalidInput);
    }
    // Trimming comes first, so blanks alone count as empty, whereas a blank inside the key gets
    // the message about forbidden characters.
    EXPECT_EQ(std::get<AiError>(set_key(app, " ")).message, "Der API-Schlüssel ist leer.");
    EXPECT_EQ(std::get<AiError>(set_key(app, "a b")).message,
              "Der API-Schlüssel enthält Leer- oder Steuerzeichen. Bitte nur den Schlüssel einfügen.");
    EXPECT_TRUE(app.events().empty());

    EXPECT_EQ(std::get<KeySource>(set_key(app, "  sk-neu  ")), KeySource::Keychain);
    // Blanks around the key are trimmed before storing, not merely when it is read.
    EXPECT_EQ(store_->item(kKeyService, kKeyAccount), "sk-neu");
    ASSERT_EQ(app.events().size(), 1u);
    EXPECT_EQ(app.events()[0].target, "*");
    EXPECT_EQ(app.events()[0].name, "ai://key-changed");
    EXPECT_EQ(app.events()[0].payload, Json({{"source", "keychain"}}));

    // delete_key returns an optional error, so false means success.
    EXPECT_FALSE(delete_key(app));
    EXPECT_FALSE(delete_key(app));  // nothing stored counts as removed
    // One event from storing and two from deleting: a removal that found nothing still announces
    // the key state.
    EXPECT_EQ(app.events().size(), 3u);
    EXPECT_EQ(app.events()[2].payload, Json({{"source", nullptr}}));
    EXPECT_TRUE(logged("no key in effect after removal: Kein OpenAI-API-Schlüssel hinterlegt. Bitte in den Einstellungen eingeben."));

    store_->fail_with("gesperrt");
    EXPECT_EQ(std::get<AiError>(set_key(app, "sk")).message,
              "Der Schlüssel konnte nicht im Schlüsselbund gespeichert werden: gesperrt");
    EXPECT_EQ(delete_key(app)->message, "Der Schlüssel konnte nicht aus dem Schlüsselbund entfernt werden: gesperrt");
    // Still three: a store that could not be changed must not announce a changed key.
    EXPECT_EQ(app.events().size(), 3u);
    store_->fail_with("");
  }
  {
    EnvGuard env("OPENAI_API_KEY", " ");
    store_->set(kKeyService, kKeyAccount, "sk-stored");
    int reads = store_->reads();
    EXPECT_EQ(source(), "Die Umgebungsvariable OPENAI_API_KEY ist gesetzt, aber leer.");
    // A variable that is set but blank ends the lookup with its own error. It does not fall back
    // to the stored key, and the store is not even read.
    EXPECT_EQ(store_->reads(), reads);  // the store is not consulted
  }
  {
    // These bytes are not valid UTF-8, which gives an error different from the one for a blank
    // variable.
    EnvGuard env("OPENAI_API_KEY", "\xff\xfe");
    EXPECT_EQ(source(), "Die Umgebungsvariable OPENAI_API_KEY ist gesetzt, aber kein gültiger Text.");
  }
  for (auto& l : log_lines()) {
    EXPECT_EQ(l.find("sk-neu"), std::string::npos) << l;
    EXPECT_EQ(l.find("sk-env"), std::string::npos) << l;
  }
}

// Storing answers the source of the key in effect afterwards. When the variable is set
// but unusable it still wins: the key is stored all the same, the event tells no source,
// and the command fails with the variable's own error, which says why the stored key is
// not used.
TEST_F(AiRunTest, SetKeyAnswersTheKeyInEffectAfterStoring) {
  struct Case {
    const char* name;
    std::optional<std::string> variable;
    std::variant<KeySource, AiError> answer;
    Json event_source;
  } cases[] = {
      {"variable not set", std::nullopt, KeySource::Keychain, "keychain"},
      {"variable with a key", " sk-env ", KeySource::Environment, "environment"},
      {"variable blank", " \t", AiError{AiErrorKind::MissingKey, "Die Umgebungsvariable OPENAI_API_KEY ist gesetzt, aber leer."},
       nullptr},
      {"variable not text", "\xff\xfe",
       AiError{AiErrorKind::MissingKey, "Die Umgebungsvariable OPENAI_API_KEY ist gesetzt, aber kein gültiger Text."}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tl::testing::FakeApp app;
    EnvGuard env("OPENAI_API_KEY", c.variable);
    // An older entry is in place first, so the check of the stored item below shows a replacement
    // and not just a first write.
    store_->set(kKeyService, kKeyAccount, "sk-alt");
    auto before = log_lines();
    // The captured log runs on across the cases, so the line is counted before the call and must
    // have grown by exactly one after it.
    const auto stored_lines = std::count(before.begin(), before.end(), "api key stored in keychain");

    auto answer = set_key(app, "  sk-neu  ");
    // Stops the test if the answer is of the other kind; std::get below would throw in that case.
    ASSERT_EQ(answer.index(), c.answer.index());
    if (auto* source = std::get_if<KeySource>(&c.answer)) {
      EXPECT_EQ(std::get<KeySource>(answer), *source);
    } else {
      EXPECT_EQ(std::get<AiError>(answer).kind, std::get<AiError>(c.answer).kind);
      EXPECT_EQ(std::get<AiError>(answer).message, std::get<AiError>(c.answer).message);
    }
    EXPECT_EQ(store_->item(kKeyService, kKeyAccount), "sk-neu");
    auto lines = log_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "api key stored in keychain"), stored_lines + 1);
    ASSERT_EQ(app.events().size(), 1u);
    EXPECT_EQ(app.events()[0].name, "ai://key-changed");
    // The event names the source in effect and not the place of storage: environment when the
    // variable holds a key, null when the variable is unusable.
    EXPECT_EQ(app.events()[0].payload, Json({{"source", c.event_source}}));
  }
}

// Three states in turn: no entry, an entry of blanks, and a failing store. The blank entry counts
// as present here although key_source would reject it, since only its existence is looked at.
TEST_F(AiRunTest, StartUpKeyCheckLogsOnlyWhetherAnEntryExists) {
  check_keychain_at_start();
  store_->set(kKeyService, kKeyAccount, "  ");
  check_keychain_at_start();
  store_->fail_with("kein Dienst");
  check_keychain_at_start();
  EXPECT_TRUE(logged("no keychain entry yet"));
  EXPECT_TRUE(logged("keychain entry present"));
  EXPECT_TRUE(logged("keychain not readable at start: kein Dienst"));
}

TEST_F(AiRunTest, ModelListFetchedFilteredAndOrdered) {
  EnvGuard env("OPENAI_API_KEY", "test-key");
  auto ok = list_models_command(*state("models"));
  ASSERT_TRUE(std::holds_alternative<OrderedJson>(ok));
  // Newer models come first, so o3 with 200 leads. Among those with 100, the dated snapshot comes
  // last, although by plain id order it would precede gpt-5-mini. OrderedJson keeps id, created
  // and snapshot in the order written instead of sorting them.
  EXPECT_EQ(std::get<OrderedJson>(ok).dump(),
            R"([{"id":"o3","created":200,"snapshot":false},{"id":"gpt-5","created":100,"snapshot":false},)"
            R"({"id":"gpt-5-mini","created":100,"snapshot":false},{"id":"gpt-5-2025-08-07","created":100,"snapshot":true}])");
  EXPECT_TRUE(logged("model list: 4 selectable"));
  EXPECT_EQ(server_->log().back()["path"], "/models/v1/models");
  EXPECT_EQ(server_->log().back()["authorization"], "Bearer test-key");

  // A list without selectable models is a valid, empty answer and not an error.
  EXPECT_EQ(std::get<OrderedJson>(list_models_command(*state("models-empty"))).dump(), "[]");
  EXPECT_TRUE(logged("model list: 0 selectable"));

  // std::get throws if a list comes back instead of an error, so an unexpected success also fails
  // the test.
  auto error_of = [&](const std::string& fixture) { return std::get<AiError>(list_models_command(*state(fixture))); };
  EXPECT_EQ(error_of("models-html").message.rfind("Modellliste von OpenAI nicht lesbar: ", 0), 0u);
  EXPECT_EQ(error_of("models-no-created").kind, AiErrorKind::Api);
  EXPECT_EQ(error_of("http-401").message,
            "OpenAI hat den API-Schlüssel aus der Umgebungsvariable OPENAI_API_KEY abgelehnt (401). Bitte die Variable korrigieren oder entfernen.");
  // Ends at the 1 s limit that state() sets for model lists, well before the 5 s idle limit.
  auto slow = error_of("models-slow");
  EXPECT_EQ(slow.kind, AiErrorKind::Network);
  EXPECT_EQ(slow.message.rfind("Keine Verbindung zu OpenAI (Zeitüberschreitung).", 0), 0u) << slow.message;
  {
    // Hides the outer guard's key for this block, so the command fails on the missing key before
    // any request is made.
    EnvGuard none("OPENAI_API_KEY", std::nullopt);
    EXPECT_EQ(error_of("models").kind, AiErrorKind::MissingKey);
  }
}

TEST_F(AiRunTest, ModelListNamesEachIdOnceAndSaysWhenItIsTooLarge) {
  EnvGuard env("OPENAI_API_KEY", "test-key");
  // The first entry of an id counts, with its own `created`.
  auto twice = list_models_command(*state("models-twice"));
  ASSERT_TRUE(std::holds_alternative<OrderedJson>(twice));
  // Snapshots follow all other models whatever their age: the dated id with created 8 stands after
  // o5 with created 5. Within the others the order is newest first, 9 before 5.
  EXPECT_EQ(std::get<OrderedJson>(twice).dump(),
            R"([{"id":"gpt-6.1-sol","created":9,"snapshot":false},{"id":"o5","created":5,"snapshot":false},)"
            R"({"id":"gpt-6.1-sol-2026-11-02","created":8,"snapshot":true}])");
  EXPECT_TRUE(logged("model list: 3 selectable"));

  // A well-formed list past the read limit: the reason is its size, not a fault at the cut.
  // The stand-in builds the list before it sends its first byte, which takes long on a busy
  // machine: neither the wait for data nor the request's limit may end the read before.
  auto slow_to_build = state("models-huge", 60s);
  // Has to be raised separately from the idle limit, since state() always sets it to 1 s.
  slow_to_build->model_list_timeout = 60s;
  auto huge = list_models_command(*slow_to_build);
  ASSERT_TRUE(std::holds_alternative<AiError>(huge));
  EXPECT_EQ(std::get<AiError>(huge).kind, AiErrorKind::Api);
  EXPECT_EQ(std::get<AiError>(huge).message, "Modellliste von OpenAI nicht lesbar: Die Liste ist zu groß (Grenze 4 MB).");
}

}  // namespace
}  // namespace tl::ai

// The shared HTTP client against a real server on 127.0.0.1: heads, bodies,
// the idle limit, the whole-request limit, cancelling, broken transfers and the
// refusal of header values with control bytes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "net/http_client.h"
#include "test_server.h"

namespace tl::net {
namespace {

using namespace std::chrono_literals;

// read_all sets exactly one of error, cancelled and ended. A status of 0 means no head arrived,
// and body keeps the pieces received before a failure.
struct Outcome {
  uint16_t status = 0;
  std::string body;
  std::optional<TransferError> error;
  bool cancelled = false;
  bool ended = false;
};

// Drains a transfer to its end: the head first, then chunks until something other than a string
// comes back. A failure before the head leaves status and body untouched.
Outcome read_all(Transfer& t) {
  Outcome o;
  auto head = t.wait_head();
  if (auto* e = std::get_if<TransferError>(&head)) {
    o.error = *e;
    return o;
  }
  if (std::holds_alternative<Cancelled>(head)) {
    o.cancelled = true;
    return o;
  }
  o.status = std::get<Head>(head).status;
  for (;;) {
    auto c = t.next_chunk();
    if (auto* s = std::get_if<std::string>(&c)) {
      o.body += *s;
    } else if (auto* e = std::get_if<TransferError>(&c)) {
      o.error = *e;
      return o;
    } else if (std::holds_alternative<Cancelled>(c)) {
      o.cancelled = true;
      return o;
    } else {
      // Neither data, error nor cancellation: the one case left is the normal end of the body.
      o.ended = true;
      return o;
    }
  }
}

// A loopback port nothing listens on: bound, read, closed.
uint16_t just_freed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  // The port stays 0 from the zeroed address, which asks the kernel to pick a free one;
  // getsockname then reads back which it chose.
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// One server process serves the whole suite, so its request log carries over from test to test. A
// test that inspects the log has to clear it first.
class HttpClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new tl::testing::AiTestServer(); }
  static void TearDownTestSuite() { delete server_; }

  Request post(const std::string& fixture, std::string body = "{}") {
    Request r;
    r.method = Request::Method::Post;
    r.url = server_->base(fixture) + "/responses";
    r.headers = {{"Content-Type", "application/json"}};
    r.bearer = "test-key";
    r.body = std::move(body);
    // Keeps a proxy configured on the machine from taking the loopback request.
    r.no_proxy = true;
    return r;
  }

  static tl::testing::AiTestServer* server_;
};
tl::testing::AiTestServer* HttpClientTest::server_ = nullptr;

TEST_F(HttpClientTest, SendsBearerAndEmptyExpectAndReadsTheWholeStream) {
  server_->clear();
  HttpClient client(ClientSettings{5s, 5s});
  std::string big(2 * 1024 * 1024, 'x');  // large enough that libcurl would otherwise wait for 100-continue
  // The temporary that start returns lives until the end of the full expression, so the transfer
  // outlasts read_all.
  auto o = read_all(*client.start(post("search", big)));
  EXPECT_EQ(o.status, 200);
  EXPECT_TRUE(o.ended);
  EXPECT_FALSE(o.error);
  EXPECT_NE(o.body.find("response.completed"), std::string::npos);
  auto log = server_->log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["authorization"], "Bearer test-key");
  EXPECT_EQ(log[0]["contentType"], "application/json");
  EXPECT_TRUE(log[0]["expect"].is_null());
  // Comparing the recorded size shows that all 2097152 bytes of the body reached the server.
  EXPECT_EQ(log[0]["body"].get<std::string>().size(), big.size());
}

TEST_F(HttpClientTest, ErrorStatusIsAHeadNotAFailure) {
  HttpClient client(ClientSettings{5s, 5s});
  // A 502 still delivers a head and a readable body; error stays for transfers that break.
  auto o = read_all(*client.start(post("http-502-html")));
  EXPECT_EQ(o.status, 502);
  EXPECT_NE(o.body.find("Bad Gateway"), std::string::npos);
}

TEST_F(HttpClientTest, FailuresAreClassified) {
  struct Case {
    const char* fixture;
    std::chrono::milliseconds idle;
    // Read only when body_end is false; in the other rows it is a filler.
    FailureKind kind;
    bool body_end;  // true: the body ends normally
  };
  const Case cases[] = {
      {"stall", 400ms, FailureKind::Timeout, false},
      {"no-head", 400ms, FailureKind::Timeout, false},
      {"short-body", 5s, FailureKind::Other, false},
      {"chunk-cut", 5s, FailureKind::Other, false},
      {"reset", 5s, FailureKind::Other, false},
      {"early-end", 5s, FailureKind::Other, true},
      {"slow", 1500ms, FailureKind::Other, true},  // pieces 150 ms apart keep the transfer alive
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    // The idle limit belongs to the client, so each case needs its own.
    HttpClient client(ClientSettings{5s, c.idle});
    auto o = read_all(*client.start(post(c.fixture)));
    if (c.body_end) {
      // The message is evaluated only when the check fails, which is exactly when error holds a
      // value.
      EXPECT_FALSE(o.error) << o.error->description;
      EXPECT_TRUE(o.ended);
    } else {
      ASSERT_TRUE(o.error);
      EXPECT_EQ(o.error->kind, c.kind) << o.error->description;
      // The text names the configured limit, so the stalled cases must report "no data for 400
      // ms".
      if (c.kind == FailureKind::Timeout)
        EXPECT_EQ(o.error->description, "no data for " + std::to_string(c.idle.count()) + " ms");
    }
  }
}

TEST_F(HttpClientTest, RefusedConnectionIsAConnectFailure) {
  HttpClient client(ClientSettings{5s, 5s});
  Request r;
  r.url = "http://127.0.0.1:" + std::to_string(just_freed_port()) + "/";
  r.no_proxy = true;
  auto o = read_all(*client.start(r));
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->kind, FailureKind::Connect);
}

TEST_F(HttpClientTest, WholeRequestLimitIsATimeout) {
  HttpClient client(ClientSettings{5s, 5s});
  Request r;
  r.url = server_->base("models-slow") + "/models";
  r.no_proxy = true;
  // Far below the client's 5 second idle limit, so it is the whole-request limit that ends this
  // transfer.
  r.total_timeout = 500ms;
  auto o = read_all(*client.start(r));
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->kind, FailureKind::Timeout);
}

TEST_F(HttpClientTest, CancelWakesAHeldStream) {
  // The 30 second idle limit keeps a timeout from ending the wait before the cancel, which comes
  // after 100 ms.
  HttpClient client(ClientSettings{5s, 30s});
  auto t = client.start(post("hold"));
  // Head and first piece are taken here so that the later next_chunk has nothing left to return
  // and really waits when cancel arrives from the other thread.
  ASSERT_TRUE(std::holds_alternative<Head>(t->wait_head()));
  auto first = t->next_chunk();
  ASSERT_TRUE(std::holds_alternative<std::string>(first));
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    t->cancel();
  });
  auto next = t->next_chunk();
  canceller.join();
  EXPECT_TRUE(std::holds_alternative<Cancelled>(next));
  // Cancellation is lasting: asking again gives the same result instead of blocking.
  EXPECT_TRUE(std::holds_alternative<Cancelled>(t->next_chunk()));
}

TEST_F(HttpClientTest, ControlBytesInHeaderValuesAreRefusedBeforeSending) {
  server_->clear();
  HttpClient client(ClientSettings{5s, 5s});
  // Covers CR LF, a lone LF, DEL and another control byte. Each goes in as the bearer key, which
  // ends up in the Authorization header.
  for (std::string key : {std::string("a\r\nX-Injected: 1"), std::string("a\nb"), std::string("a\x7f"), std::string("a\x01")}) {
    auto r = post("plain");
    r.bearer = key;
    auto o = read_all(*client.start(r));
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->kind, FailureKind::Other);
    // The error text must not repeat the key, since descriptions may be shown or logged.
    EXPECT_EQ(o.error->description.find(key), std::string::npos);
  }
  // The log was cleared at the start, so an empty one proves that none of the four requests went
  // out.
  EXPECT_TRUE(server_->log().empty());
  // Tab is the control byte that stays allowed.
  EXPECT_TRUE(is_safe_header_value("Bearer a\tb"));
}

TEST(HttpStatus, ReasonPhrases) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(429), "429 Too Many Requests");
  // A status without a known phrase yields the bare number.
  EXPECT_EQ(status_text(599), "599");
}

TEST(HttpFailure, CurlCodesAreClassified) {
  EXPECT_EQ(classify_curl_code(28, 0), FailureKind::Timeout);
  // Code 7 is a failed connect, but when the system error says the connect timed out it counts as
  // a timeout; with error 0, below, the same code is a connect failure.
  EXPECT_EQ(classify_curl_code(7, 110 /* ETIMEDOUT */), FailureKind::Timeout);
  // Failures before any HTTP exchange: resolving the proxy or host, connecting, the TLS handshake
  // and checking the certificate.
  for (int code : {5, 6, 7, 35, 60}) EXPECT_EQ(classify_curl_code(code, 0), FailureKind::Connect) << code;
  for (int code : {18, 56, 42, 3}) EXPECT_EQ(classify_curl_code(code, 0), FailureKind::Other) << code;
}

}  // namespace
}  // namespace tl::net

// The one shared HTTP client of the program (libcurl).
//
// Settings: connect time-out, an idle limit (no byte sent or received for that
// long ends the transfer; every piece of data starts it again), an optional
// limit for a whole request, redirects not followed, TLS verification on, an
// empty "Expect:" header, never verbose output or debug callbacks (they would
// print the Authorization header).
//
// A transfer is driven by the thread that reads it (a thread of the blocking
// pool, never a command worker): `wait_head` and `next_chunk` block until the
// head, the next piece of the body, the end, a failure or a cancel. `cancel`
// may be called from any thread and wakes the reading thread at once.
//
// Thread safety: HttpClient is safe from any thread. A Transfer is read by one
// thread; only `cancel` may be called from others.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tl::net {

struct ClientSettings {
  std::chrono::milliseconds connect_timeout{15000};
  // No data in either direction for this long ends the transfer as a time-out.
  std::chrono::milliseconds idle_timeout{60000};
};

// How a transfer failed.
enum class FailureKind {
  Timeout,  // connect time-out, idle limit, whole-request limit, or the OS reported a timed-out connection
  Connect,  // the connection could not be established (refused, unknown host, TLS handshake or certificate)
  Other,    // the transfer broke off or the request could not be built
};

struct TransferError {
  FailureKind kind = FailureKind::Other;
  std::string description;  // one English line; names the URL at most, never a header
};

struct Request {
  enum class Method { Get, Post };
  Method method = Method::Get;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // name, value
  // The bearer token; marked sensitive, never part of a description or log line.
  std::optional<std::string> bearer;
  std::string body;  // POST only
  std::optional<std::chrono::milliseconds> total_timeout;
  bool no_proxy = false;  // for plain-http loopback servers: never through a proxy
};

struct Head {
  uint16_t status = 0;
  // The body's size as the server announced it (Content-Length); absent when it did not.
  std::optional<uint64_t> content_length;
};

struct Cancelled {};
struct EndOfBody {};

class Transfer {
 public:
  virtual ~Transfer() = default;
  // Blocks until the response head (final status) arrives.
  virtual std::variant<Head, TransferError, Cancelled> wait_head() = 0;
  // Blocks until the next piece of the body, its end, a failure or a cancel.
  virtual std::variant<std::string, EndOfBody, TransferError, Cancelled> next_chunk() = 0;
  // Safe from any thread; wakes the reading thread at once. Later reads answer Cancelled.
  virtual void cancel() = 0;
};

class HttpClient {
 public:
  explicit HttpClient(ClientSettings settings = {});
  const ClientSettings& settings() const { return settings_; }
  // Starts the request; nothing goes on the wire before the first read.
  std::unique_ptr<Transfer> start(Request request) const;

 private:
  ClientSettings settings_;
};

// Initialises libcurl once per process; later calls do nothing. Throws when it fails.
void global_init();

// A header value libcurl could put on the wire unchanged: no control byte but tab, no DEL.
bool is_safe_header_value(std::string_view value);

// The standard reason phrase of a status ("Not Found"), or "" when unknown.
std::string_view reason_phrase(uint16_t status);
// "404 Not Found", or just the number when there is no standard phrase.
std::string status_text(uint16_t status);

// Turns a libcurl result code (with the OS error number, when known) into a failure kind.
FailureKind classify_curl_code(int curl_code, long os_errno);

}  // namespace tl::net

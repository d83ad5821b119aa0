/*
 * Runs single HTTP requests over libcurl's multi interface and hands out the response as a head
 * followed by body chunks. `HttpClient::start` only prepares a transfer; the network work happens
 * inside `wait_head` and `next_chunk`, which turn the same `drive` loop on the caller's thread.
 * libcurl's callbacks fill the head fields and `buffer_` during that loop, so these carry no lock.
 * `cancel` is made for another thread: it sets an atomic flag and wakes the poll. Failures are
 * stored and answered again by later calls.
 */
#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <stdexcept>

#include "util/format.h"

namespace tl::net {

namespace {

using Clock = std::chrono::steady_clock;

// One request with its libcurl handles. libcurl keeps raw pointers to `this`, `errbuf_` and the
// body, so the object must stay at one address; the mutex and atomic members already rule out
// copying and moving.
class CurlTransfer : public Transfer {
 public:
  CurlTransfer(const ClientSettings& settings, Request request) : settings_(settings), request_(std::move(request)) {
    // `drive` reads an empty buffer as "libcurl gave no details", so it must start out terminated.
    errbuf_[0] = '\0';
    for (auto& [name, value] : request_.headers)
      if (!is_safe_header_value(value) || !is_safe_header_value(name)) unsafe_ = true;
    if (request_.bearer && !is_safe_header_value(*request_.bearer)) unsafe_ = true;
    if (unsafe_) return;  // nothing is set up, nothing is sent

    easy_ = curl_easy_init();
    multi_ = curl_multi_init();
    if (!easy_ || !multi_) {
      // A constructor has no result to answer with, so the text is kept and the first `drive`
      // reports it.
      setup_error_ = "libcurl could not create a transfer";
      return;
    }
    curl_easy_setopt(easy_, CURLOPT_URL, request_.url.c_str());
    // Keeps libcurl from using signals for its timeouts, which do not mix with a multi-threaded
    // program.
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errbuf_);
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connect_timeout.count()));
    // Redirects are not followed: a 3xx response reaches the caller as an ordinary head.
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    // libcurl reads 0 as "no limit", so a total timeout of 0 ms is raised to 1 ms.
    if (request_.total_timeout)
      curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(1, request_.total_timeout->count())));
    // "*" matches every host and so also overrides proxies taken from the environment.
    if (request_.no_proxy) curl_easy_setopt(easy_, CURLOPT_NOPROXY, "*");
    if (request_.bearer) {
      // libcurl treats this as a credential (kept out of its own traces).
      curl_easy_setopt(easy_, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BEARER));
      curl_easy_setopt(easy_, CURLOPT_XOAUTH2_BEARER, request_.bearer->c_str());
    }
    // A name with nothing after the colon removes libcurl's own header, so a large POST does not
    // pause for a "100 Continue".
    headers_ = curl_slist_append(headers_, "Expect:");
    for (auto& [name, value] : request_.headers) headers_ = curl_slist_append(headers_, (name + ": " + value).c_str());
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    if (request_.method == Request::Method::Post) {
      curl_easy_setopt(easy_, CURLOPT_POST, 1L);
      // The explicit size lets the body hold zero bytes; without it libcurl would measure with
      // strlen.
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body.size()));
      // libcurl does not copy this data. It stays valid because `request_` is a member and is not
      // changed after this point.
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, request_.body.data());
    } else {
      curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlTransfer::on_write);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlTransfer::on_header);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_multi_add_handle(multi_, easy_);
    // Tells the destructor that the easy handle is attached; the early returns above leave it
    // false.
    added_ = true;
  }

  // The easy handle leaves the multi handle before either is cleaned up, and the header list is
  // freed last because the easy handle refers to it until then.
  ~CurlTransfer() override {
    std::lock_guard lock(wake_mutex_);
    if (added_) curl_multi_remove_handle(multi_, easy_);
    if (easy_) curl_easy_cleanup(easy_);
    if (multi_) curl_multi_cleanup(multi_);
    multi_ = nullptr;
    if (headers_) curl_slist_free_all(headers_);
  }

  // Drives until the blank line after the final head has been seen. Body bytes that arrive in the
  // same round stay in `buffer_` for `next_chunk`.
  std::variant<Head, TransferError, Cancelled> wait_head() override {
    if (auto stop = drive([&] { return head_done_; })) {
      if (std::holds_alternative<Cancelled>(*stop)) return Cancelled{};
      return std::get<TransferError>(*stop);
    }
    // `drive` also answers nothing when the transfer has finished, so the flag is tested again.
    if (head_done_) return Head{status_, content_length_};
    // The transfer ended without a head we saw (cannot normally happen with rc 0).
    long code = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    if (code > 0) return Head{static_cast<uint16_t>(code)};
    return TransferError{FailureKind::Other, "the server sent no response head"};
  }

  // Answers whatever has gathered since the last call, so chunk sizes follow the network and not
  // the server's writes. A cancel wins over data still buffered. After the end, further calls
  // answer `EndOfBody` again.
  std::variant<std::string, EndOfBody, TransferError, Cancelled> next_chunk() override {
    if (auto stop = drive([&] { return !buffer_.empty(); })) {
      if (std::holds_alternative<Cancelled>(*stop)) return Cancelled{};
      if (!buffer_.empty()) return take_buffer();  // data before the failure goes out first
      return std::get<TransferError>(*stop);
    }
    if (!buffer_.empty()) return take_buffer();
    return EndOfBody{};
  }

  void cancel() override {
    // The flag is set before the wake-up so the woken loop sees it. A wake-up that comes between
    // two polls is not lost: the next poll returns at once.
    cancelled_.store(true);
    // Shared with the destructor, so the multi handle cannot be cleaned up between the test and
    // the wake-up.
    std::lock_guard lock(wake_mutex_);
    if (multi_) curl_multi_wakeup(multi_);
  }

 private:
  using Stop = std::variant<TransferError, Cancelled>;

  std::string take_buffer() {
    std::string out;
    out.swap(buffer_);
    return out;
  }

  // Runs the transfer until `ready()` holds, the transfer is done, it fails, or a cancel comes.
  // Answers nothing when `ready()` holds or the transfer finished successfully.
  template <class Ready>
  std::optional<Stop> drive(Ready ready) {
    // These two checks come before any libcurl call because the handles may be null in both cases.
    if (unsafe_) return TransferError{FailureKind::Other, "a request header holds a control character; nothing was sent"};
    if (!setup_error_.empty()) return TransferError{FailureKind::Other, setup_error_};
    if (!started_) {
      started_ = true;
      // The idle limit starts with the first wait, not at construction.
      last_activity_ = Clock::now();
    }
    for (;;) {
      if (cancelled_.load()) return Cancelled{};
      // Readiness is tested before failure, so buffered data is still delivered after the transfer
      // has broken off.
      if (ready()) return std::nullopt;
      if (failure_) return *failure_;
      if (done_) return std::nullopt;

      int running = 0;
      CURLMcode mc = curl_multi_perform(multi_, &running);
      if (mc != CURLM_OK) return fail(FailureKind::Other, curl_multi_strerror(mc));
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURLcode rc = msg->data.result;
        if (rc == CURLE_OK) {
          done_ = true;
        } else {
          // Stays 0 when no system call failed; otherwise it lets `classify_curl_code` recognise a
          // timeout inside a connect error.
          long os_errno = 0;
          curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &os_errno);
          std::string description = errbuf_[0] ? std::string(errbuf_) : std::string(curl_easy_strerror(rc));
          fail(classify_curl_code(rc, os_errno), description);
        }
      }
      // Runs before the idle check, so bytes that came in while the caller was busy elsewhere
      // restart the limit first.
      note_activity();
      if (cancelled_.load()) return Cancelled{};
      if (ready()) return std::nullopt;
      if (failure_) return *failure_;
      if (done_) return std::nullopt;

      auto idle_left = std::chrono::duration_cast<std::chrono::milliseconds>(
          last_activity_ + settings_.idle_timeout - Clock::now());
      if (idle_left.count() <= 0)
        return fail(FailureKind::Timeout, tl::format("no data for {} ms", settings_.idle_timeout.count()));
      long wait_ms = 0;
      // libcurl's own next deadline, or -1 when it has none. With 30000 ms idle time left and a
      // deadline in 200 ms the poll waits 200 ms; with -1 it waits 1000 ms.
      curl_multi_timeout(multi_, &wait_ms);
      int poll_ms = static_cast<int>(std::min<int64_t>(idle_left.count(), 1000));
      if (wait_ms >= 0) poll_ms = std::min<int>(poll_ms, static_cast<int>(wait_ms));
      mc = curl_multi_poll(multi_, nullptr, 0, std::max(poll_ms, 0), nullptr);
      if (mc != CURLM_OK) return fail(FailureKind::Other, curl_multi_strerror(mc));
    }
  }

  // Stores the failure so that later calls answer the same one without touching the transfer
  // again.
  TransferError fail(FailureKind kind, std::string description) {
    failure_ = TransferError{kind, std::move(description)};
    return *failure_;
  }

  // Every piece sent or received (head bytes included) starts the idle limit again.
  void note_activity() {
    curl_off_t down = 0, up = 0;
    long head = 0;
    curl_easy_getinfo(easy_, CURLINFO_SIZE_DOWNLOAD_T, &down);
    curl_easy_getinfo(easy_, CURLINFO_SIZE_UPLOAD_T, &up);
    curl_easy_getinfo(easy_, CURLINFO_HEADER_SIZE, &head);
    int64_t total = static_cast<int64_t>(down) + static_cast<int64_t>(up) + head;
    // The sum is compared for change alone. As `seen_bytes_` starts at -1, the first call counts
    // as activity even with 0 bytes.
    if (total != seen_bytes_) {
      seen_bytes_ = total;
      last_activity_ = Clock::now();
    }
  }

  static size_t on_write(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<CurlTransfer*>(self);
    t->buffer_.append(data, size * count);
    // Any other count would make libcurl abort the transfer with a write error.
    return size * count;
  }

  static size_t on_header(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<CurlTransfer*>(self);
    std::string_view line(data, size * count);
    // libcurl passes one header line per call, and the blank line marks the end of a head. A "100
    // Continue" block ends here with code 100 and is skipped; the 200 block after it completes the
    // head.
    if (line == "\r\n" || line == "\n") {
      long code = 0;
      curl_easy_getinfo(t->easy_, CURLINFO_RESPONSE_CODE, &code);
      if (code >= 200 || code == 0) {  // 1xx heads are interim
        t->status_ = static_cast<uint16_t>(code);
        curl_off_t length = -1;
        curl_easy_getinfo(t->easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        // libcurl reports -1 when the length is unknown, as with a chunked response; the caller
        // then gets no value instead of a huge unsigned one.
        t->content_length_ = length >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(length)) : std::nullopt;
        t->head_done_ = true;
      }
    }
    return size * count;
  }

  ClientSettings settings_;
  Request request_;
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  curl_slist* headers_ = nullptr;
  bool added_ = false;
  bool unsafe_ = false;
  std::string setup_error_;
  char errbuf_[CURL_ERROR_SIZE];

  // Guards the lifetime of `multi_` between `cancel` and the destructor; the drive loop does not
  // take it, so `cancel` never waits for a poll.
  std::mutex wake_mutex_;
  std::atomic<bool> cancelled_{false};
  bool started_ = false;
  bool head_done_ = false;
  bool done_ = false;
  uint16_t status_ = 0;
  std::optional<uint64_t> content_length_;
  std::optional<TransferError> failure_;
  std::string buffer_;
  int64_t seen_bytes_ = -1;
  Clock::time_point last_activity_;
};

}  // namespace

// The outcome is kept, so after a failed initialisation each later call throws as well and none
// tries again.
void global_init() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (result != CURLE_OK) throw std::runtime_error(curl_easy_strerror(result));
}

// libcurl is initialised before a client can create its first handle; the constructor throws when
// that fails.
HttpClient::HttpClient(ClientSettings settings) : settings_(settings) { global_init(); }

// Sends nothing yet. Problems found while preparing come out of the first `wait_head` or
// `next_chunk`.
std::unique_ptr<Transfer> HttpClient::start(Request request) const {
  return std::make_unique<CurlTransfer>(settings_, std::move(request));
}

bool is_safe_header_value(std::string_view value) {
  // A CR or LF would end the header line early and start another, so control characters other than
  // tab are refused. The unsigned type matters: as negative chars, UTF-8 bytes from 0x80 up would
  // fall below 0x20 and be refused too.
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

FailureKind classify_curl_code(int code, long os_errno) {
  // Checked before the switch: a failed connect with ETIMEDOUT is a Timeout, while the same code
  // with ECONNREFUSED is a Connect failure.
  if (code == CURLE_OPERATION_TIMEDOUT || os_errno == ETIMEDOUT) return FailureKind::Timeout;
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return FailureKind::Connect;
    default:
      return FailureKind::Other;
  }
}

// Phrases for common codes; an unlisted one gives an empty view, which `status_text` relies on.
std::string_view reason_phrase(uint16_t status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

std::string status_text(uint16_t status) {
  auto phrase = reason_phrase(status);
  // 404 gives "404 Not Found"; 418 is not listed and gives "418" without a trailing space.
  return phrase.empty() ? std::to_string(status) : std::to_string(status) + " " + std::string(phrase);
}

}  // namespace tl::net

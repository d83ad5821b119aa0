/*
 * Finds, downloads, verifies and installs a newer build of the program, and offers these steps as
 * commands to the page. A check asks the configured endpoints in turn and reads the first usable
 * manifest; the service stores the offer under a numeric id, which the later commands must send
 * back. A download keeps its bytes in memory and attaches them to that offer only after the
 * signature holds, and an install writes those stored bytes. The commands do their slow work in
 * blocking jobs, which share the table of offers under one mutex.
 */
#include "shell/services/updater/updater.h"

#include <cctype>

#include "shell/log.h"
#include "shell/runtime.h"
#include "shell/services/file_io.h"
#include "shell/services/service_args.h"
#include "shell/services/updater/minisign.h"
#include "util/format.h"
#include "util/outside_json.h"
#include "util/outside_text.h"

namespace tl::shell::services {
namespace {

constexpr const char* kTarget = "tessaloop_lib::updater";

// An empty pre list marks a release; otherwise it holds the dot-separated pre-release identifiers
// in order.
struct Version {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;
};

// Nineteen digits fit in 64 bits whatever they are, so the sum below cannot overflow. Leading
// zeros are refused: "0" is 0, but "01" is no number.
std::optional<uint64_t> number(std::string_view s) {
  if (s.empty() || s.size() > 19 || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

// Empty parts are kept, so "1..2" gives "1", "" and "2" and the callers can refuse the gap. The
// parts are views into the input and must not outlive it.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t end = s.find(sep, start);
    out.push_back(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

std::optional<Version> parse_version(std::string_view s) {
  if (!s.empty() && (s[0] == 'v' || s[0] == 'V')) s.remove_prefix(1);
  // Cut before the dash is looked for, because build data may hold a dash itself: "1.2.3+a-b" is a
  // release, not a pre-release.
  if (auto plus = s.find('+'); plus != std::string_view::npos) s = s.substr(0, plus);  // build data has no order
  std::string_view pre;
  // Only the first dash separates: "1.0.0-rc-1.2" has the identifiers "rc-1" and "2".
  if (auto dash = s.find('-'); dash != std::string_view::npos) {
    pre = s.substr(dash + 1);
    s = s.substr(0, dash);
    if (pre.empty()) return std::nullopt;
  }
  auto parts = split(s, '.');
  if (parts.size() != 3) return std::nullopt;
  Version v;
  auto a = number(parts[0]), b = number(parts[1]), c = number(parts[2]);
  if (!a || !b || !c) return std::nullopt;
  v.major = *a;
  v.minor = *b;
  v.patch = *c;
  if (!pre.empty())
    for (auto id : split(pre, '.')) {
      if (id.empty()) return std::nullopt;
      v.pre.emplace_back(id);
    }
  return v;
}

// Two numbers compare by value, so "2" ranks below "10", where a text comparison would put it
// above.
int compare_identifiers(const std::string& a, const std::string& b) {
  auto na = number(a), nb = number(b);
  if (na && nb) return *na < *nb ? -1 : *na > *nb ? 1 : 0;
  if (na) return -1;  // numeric identifiers rank below alphanumeric ones
  if (nb) return 1;
  return a < b ? -1 : a > b ? 1 : 0;
}

// Each prefix ends in a colon or slash, so a longer host name that merely begins with "localhost"
// does not match.
bool is_loopback_url(std::string_view url) {
  for (std::string_view prefix : {"http://127.0.0.1:", "http://127.0.0.1/", "http://localhost:", "http://localhost/",
                                  "http://[::1]:", "http://[::1]/"})
    if (url.rfind(prefix, 0) == 0) return true;
  return false;
}

std::string fill(std::string url, const UpdaterConfig& config) {
  auto replace = [&](const std::string& key, const std::string& value) {
    for (size_t at; (at = url.find(key)) != std::string::npos;) url.replace(at, key.size(), value);
  };
  replace("{{current_version}}", config.current_version);
  replace("{{target}}", config.target);
  replace("{{arch}}", "x86_64");
  return url;
}

std::string transfer_text(const net::TransferError& e) {
  switch (e.kind) {
    case net::FailureKind::Timeout: return "Zeitüberschreitung: " + quoted_value(e.description);
    case net::FailureKind::Connect: return "Keine Verbindung zum Update-Server: " + quoted_value(e.description);
    case net::FailureKind::Other: break;
  }
  return "Übertragung fehlgeschlagen: " + quoted_value(e.description);
}

}  // namespace

// Returns -1, 0 or 1 for a below, equal to or above b, and nullopt when either text is no version.
// A zero from one step is false in its if, so the next field decides.
std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto x = parse_version(a), y = parse_version(b);
  if (!x || !y) return std::nullopt;
  auto cmp = [](uint64_t p, uint64_t q) { return p < q ? -1 : p > q ? 1 : 0; };
  if (int c = cmp(x->major, y->major)) return c;
  if (int c = cmp(x->minor, y->minor)) return c;
  if (int c = cmp(x->patch, y->patch)) return c;
  // With equal numbers a release outranks its pre-releases: 1.0.0 against 1.0.0-rc.1 gives 1, and
  // two releases give 0.
  if (x->pre.empty() || y->pre.empty()) return x->pre.empty() == y->pre.empty() ? 0 : x->pre.empty() ? 1 : -1;
  for (size_t i = 0; i < x->pre.size() && i < y->pre.size(); ++i)
    if (int c = compare_identifiers(x->pre[i], y->pre[i])) return c;
  // All shared identifiers are equal here, so the longer list wins: 1.0.0-alpha ranks below
  // 1.0.0-alpha.1.
  return cmp(x->pre.size(), y->pre.size());
}

Updater::Updater(UpdaterConfig config, net::ClientSettings client) : config_(std::move(config)), client_(client) {}

// Blocks until the head has arrived and then collects the body chunk by chunk. An HTTP error
// status is not a failure here: the body is returned and the caller must look at *status, which is
// set only once a head arrived. A null progress sends no events.
Result<std::string> Updater::fetch(const std::string& url, std::optional<std::chrono::milliseconds> limit,
                                   const Progress* progress, uint16_t* status, uint64_t max_bytes,
                                   const std::string& too_big) {
  bool loopback = is_loopback_url(url);
  if (url.rfind("https://", 0) != 0 && !loopback)
    return err(tl::format("Update-Adresse abgelehnt: nur HTTPS ist erlaubt ({})", quoted_value(url)));
  net::Request request;
  request.url = url;
  // A loopback address means this machine; a proxy elsewhere would take it to mean itself.
  request.no_proxy = loopback;
  request.total_timeout = limit;
  auto transfer = client_.start(std::move(request));
  auto head = transfer->wait_head();
  if (auto* e = std::get_if<net::TransferError>(&head)) return err(transfer_text(*e));
  if (std::holds_alternative<net::Cancelled>(head)) return err("Übertragung abgebrochen");
  const auto& answered = std::get<net::Head>(head);
  *status = answered.status;
  // An announced size past the cap is refused before a byte of the body is read.
  if (answered.content_length && *answered.content_length > max_bytes) {
    transfer->cancel();
    return err(too_big);
  }
  if (progress) {
    Json data = Json::object();
    // Without an announced length the field is left out, and the receiver learns the size only by
    // adding up the chunks.
    if (answered.content_length) data["contentLength"] = *answered.content_length;
    (*progress)(Json{{"event", "Started"}, {"data", data}});
  }
  std::string body;
  for (;;) {
    auto chunk = transfer->next_chunk();
    if (auto* s = std::get_if<std::string>(&chunk)) {
      body += *s;
      // Counted again while reading, since the server may announce no length. The body can pass
      // the cap by at most the chunk just added before the transfer is cancelled.
      if (body.size() > max_bytes) {
        transfer->cancel();
        return err(too_big);
      }
      if (progress) (*progress)(Json{{"event", "Progress"}, {"data", {{"chunkLength", s->size()}}}});
      continue;
    }
    if (auto* e = std::get_if<net::TransferError>(&chunk)) return err(transfer_text(*e));
    if (std::holds_alternative<net::Cancelled>(chunk)) return err("Übertragung abgebrochen");
    // Neither data, error nor cancellation is left, so the body has ended. A connection closed
    // early would otherwise pass for a complete file; without an announced length there is nothing
    // to compare.
    if (answered.content_length && body.size() != *answered.content_length)
      return err(tl::format("Übertragung unvollständig: {} von {} Bytes", body.size(), *answered.content_length));
    return body;
  }
}

// Three outcomes: an error for an unusable manifest, an empty optional when nothing newer is
// offered, and a filled one for an update.
Result<std::optional<UpdateInfo>> read_update_manifest(std::string_view body, const UpdaterConfig& config) {
  auto read = read_json(body);
  Json& doc = *read;
  if (!read || !doc.is_object() || !doc.contains("version") || !doc["version"].is_string())
    return err("Ungültige Update-Beschreibung: kein JSON-Objekt mit „version“");
  UpdateInfo info;
  info.version = doc["version"].get<std::string>();
  if (!info.version.empty() && (info.version[0] == 'v' || info.version[0] == 'V')) info.version.erase(0, 1);
  auto order = compare_versions(info.version, config.current_version);
  if (!order)
    return err(tl::format("Ungültige Update-Beschreibung: „{}“ ist keine Versionsnummer", quoted_value(info.version)));
  // Equal and older versions are both no update, so an offer of 1.2.0 to a running 1.3.0 is
  // ignored. This comes before the platform lookup, so a current program gets no error when its
  // target is not listed.
  if (*order <= 0) {
    TL_INFO(kTarget, tl::format("no update: offered {}, running {}", quoted_value(info.version), config.current_version));
    return std::optional<UpdateInfo>{};
  }
  // With a "platforms" object the address and signature come from the entry of this target;
  // without one they are read from the top level. Version, date and notes are taken from the top
  // level in both cases.
  const Json* entry = &doc;
  if (auto p = doc.find("platforms"); p != doc.end() && p->is_object()) {
    auto t = p->find(config.target);
    if (t == p->end() || !t->is_object()) return err(tl::format("Kein Update für {} angeboten", config.target));
    entry = &*t;
  }
  auto url_it = entry->find("url");
  auto sig_it = entry->find("signature");
  if (url_it == entry->end() || !url_it->is_string() || sig_it == entry->end() || !sig_it->is_string())
    return err("Ungültige Update-Beschreibung: „url“ oder „signature“ fehlt");
  info.url = url_it->get<std::string>();
  info.signature = sig_it->get<std::string>();
  info.current_version = config.current_version;
  if (auto d = doc.find("pub_date"); d != doc.end() && d->is_string()) info.date = d->get<std::string>();
  if (auto n = doc.find("notes"); n != doc.end() && n->is_string()) info.body = n->get<std::string>();
  info.raw = doc;
  TL_INFO(kTarget, tl::format("update {} offered (running {})", quoted_value(info.version), config.current_version));
  return std::optional<UpdateInfo>{info};
}

// Endpoints are tried in order. A 204 or a readable manifest ends the check, even when it offers
// nothing newer; a failed transfer, another status or a bad manifest moves on to the next. If none
// is usable, the error of the last one is returned.
Result<std::optional<UpdateInfo>> Updater::check(std::optional<std::chrono::milliseconds> limit) {
  if (config_.endpoints.empty())
    return err("Keine Update-Quelle eingerichtet: Diese Ausgabe des Programms wurde ohne Update-Adresse gebaut und kann "
               "nicht nach Updates suchen.");
  if (config_.pubkey.empty())
    return err("Kein Update-Schlüssel eingerichtet: Ohne ihn lässt sich kein Update prüfen.");
  // The parsed key is not used here; a bad one fails now instead of after the user has chosen to
  // download.
  if (auto key = minisign::parse_public_key(config_.pubkey); !key) return Error{key.error()};

  // One time limit for the whole check, however many endpoints are asked.
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> deadline;
  if (limit) deadline = Clock::now() + *limit;
  // Reads limit without a test, so it may be called only where a deadline is set.
  auto out_of_time = [&] {
    return tl::format("Zeitüberschreitung: Update-Prüfung nach {} ms abgebrochen", limit->count());
  };
  constexpr std::chrono::milliseconds kEndpointMinTime{20};
  const std::string too_big = tl::format("Ungültige Update-Beschreibung: größer als {} Bytes", kMaxManifestBytes);

  std::string last_error;
  for (const auto& endpoint : config_.endpoints) {
    std::string url = fill(endpoint, config_);
    std::optional<std::chrono::milliseconds> left;
    if (deadline) {
      // A transfer's own whole-request limit can end it a few milliseconds before the
      // check's deadline: what is left then is no time for another endpoint.
      left = std::chrono::floor<std::chrono::milliseconds>(*deadline - Clock::now());
      // Only the first endpoint may start with less than 20 ms. If it fails with 15 ms left of
      // 5000, the time-out is reported instead of its own error. Rounding down makes a rest below
      // one millisecond count as none.
      if (*left <= (last_error.empty() ? std::chrono::milliseconds(0) : kEndpointMinTime)) return err(out_of_time());
    }
    uint16_t status = 0;
    auto body = fetch(url, left, nullptr, &status, kMaxManifestBytes, too_big);
    if (!body) {
      last_error = body.error();
      TL_WARN(kTarget, tl::format("update check at {} failed: {}", url, last_error));
      continue;
    }
    if (status == 204) return std::optional<UpdateInfo>{};
    if (status != 200) {
      last_error = tl::format("Update-Server antwortete mit {}", net::status_text(status));
      TL_WARN(kTarget, tl::format("update check at {} answered {}", url, status));
      continue;
    }
    auto offered = read_update_manifest(*body, config_);
    // Tested before the result is looked at, so a manifest that was read too late counts as a
    // time-out even when it is valid.
    if (deadline && Clock::now() > *deadline) return err(out_of_time());
    if (!offered) {
      last_error = offered.error();
      continue;
    }
    return offered;
  }
  return err(last_error);
}

// The signature comes from the manifest but the key from the configuration, so the server cannot
// choose the key. The bytes are returned only after they have been verified.
Result<std::string> Updater::download(const UpdateInfo& update, const Progress& progress,
                                      std::optional<std::chrono::milliseconds> limit) {
  auto key = minisign::parse_public_key(config_.pubkey);
  if (!key) return Error{key.error()};
  uint16_t status = 0;
  auto body = fetch(update.url, limit, progress ? &progress : nullptr, &status, config_.max_download_bytes,
                    tl::format("Update ist größer als {} Bytes", config_.max_download_bytes));
  if (!body) return Error{body.error()};
  if (status != 200) return err(tl::format("Download-Server antwortete mit {}", net::status_text(status)));
  // Finished marks the end of the transfer, not success: the signature check that follows can
  // still refuse the update.
  if (progress) progress(Json{{"event", "Finished"}});
  // Nothing is written before the signature holds.
  if (auto s = minisign::verify(*key, update.signature, *body); !s) {
    TL_WARN(kTarget, tl::format("update {} refused: {}", quoted_value(update.version), s.error()));
    return Error{s.error()};
  }
  return std::move(*body);
}

// Does not check the bytes again, so callers must pass what download() returned. Mode 0755 keeps
// the program file executable.
Status Updater::install(const std::string& verified) {
  if (config_.install_path.empty()) return err("Update konnte nicht installiert werden: Programmdatei unbekannt");
  if (auto s = write_file_atomic(config_.install_path, verified, 0755); !s)
    return err("Update konnte nicht installiert werden: " + s.error());
  TL_INFO(kTarget, tl::format("update installed at {}", config_.install_path));
  return {};
}

// ---- plugin:updater|… -----------------------------------------------------------

bool UpdaterService::handle(const std::string& command, CommandCall& call, App& app) {
  // False tells the caller that the command belongs to someone else. Once past this test the
  // result is true even after a rejection, because the call has been answered.
  if (command != "check" && command != "download" && command != "install" && command != "download_and_install")
    return false;
  const std::string id = "plugin:updater|" + command;
  auto args = parse_args(call);
  if (!args) return call.responder->reject(args.error()), true;
  std::shared_ptr<Updater> updater;
  {
    // The copied pointer keeps this Updater alive for the whole job, even if updater_ is replaced
    // meanwhile.
    std::lock_guard lock(mutex_);
    updater = updater_;
  }
  if (!updater) return call.responder->reject("Der Updater ist noch nicht bereit"), true;

  if (command == "check") {
    auto timeout = arg_opt_u64(*args, id, "timeout");
    if (!timeout) return call.responder->reject(timeout.error()), true;
    // Without a "timeout" argument the limit stays empty and the check has no deadline.
    std::optional<std::chrono::milliseconds> limit;
    if (*timeout) limit = std::chrono::milliseconds(**timeout);
    auto responder = call.responder;
    // The job reaches mutex_ and pending_ through this, so the service must outlive it.
    Runtime::global().spawn_blocking([this, updater, responder, limit] {
      auto found = updater->check(limit);
      if (!found) return responder->reject(found.error());
      if (!*found) return responder->resolve(nullptr);
      const UpdateInfo& info = **found;
      uint64_t rid;
      {
        // Taken only after the network work, so a slow check does not block other commands.
        std::lock_guard lock(mutex_);
        rid = next_rid_++;
        pending_[rid] = std::make_shared<Pending>(Pending{info, std::nullopt});
      }
      responder->resolve(Json{{"rid", rid},
                              {"currentVersion", info.current_version},
                              {"version", info.version},
                              {"date", info.date.empty() ? Json(nullptr) : Json(info.date)},
                              {"body", info.body.empty() ? Json(nullptr) : Json(info.body)},
                              {"rawJson", info.raw}});
    });
    return true;
  }

  auto rid = arg_u64(*args, id, "rid");
  if (!rid) return call.responder->reject(rid.error()), true;
  std::shared_ptr<Pending> pending;
  {
    std::lock_guard lock(mutex_);
    // Sharing the entry lets the job go on using it without holding the lock on the table.
    if (auto it = pending_.find(*rid); it != pending_.end()) pending = it->second;
  }
  if (!pending) return call.responder->reject(tl::format("Update {} ist nicht bekannt", *rid)), true;

  ChannelPtr channel;
  // A plain install reports no progress and needs no channel; the pointer stays null and the job
  // does not touch it.
  if (command != "install") {
    auto on_event = arg_value(*args, id, "onEvent");
    if (!on_event) return call.responder->reject(on_event.error()), true;
    auto opened = call.open_channel ? call.open_channel(*on_event) : Result<ChannelPtr>(err("no channel"));
    if (!opened) return call.responder->reject(opened.error()), true;
    channel = *opened;
  }
  auto responder = call.responder;
  // "download" sets only the first flag, "install" only the second, and "download_and_install"
  // both, so one job covers all three.
  bool download = command != "install";
  bool install = command != "download";
  Runtime::global().spawn_blocking([this, updater, responder, pending, channel, download, install] {
    if (download) {
      // The result of a send is ignored: a page that no longer listens does not stop the download.
      auto bytes = updater->download(pending->info, [&](const Json& e) { (void)channel->send(e); });
      if (!bytes) return responder->reject(bytes.error());
      // Held only to the end of this block. The install step locks the same mutex, which is not
      // recursive, so a wider scope would deadlock "download_and_install".
      std::lock_guard lock(mutex_);
      pending->verified = std::move(*bytes);
    }
    if (install) {
      std::optional<std::string> verified;
      {
        // The bytes are copied under the lock so that the file is written without it.
        std::lock_guard lock(mutex_);
        verified = pending->verified;
      }
      if (!verified) return responder->reject("Das Update wurde noch nicht heruntergeladen");
      if (auto s = updater->install(*verified); !s) return responder->reject(s.error());
    }
    responder->resolve(nullptr);
  });
  return true;
}

}  // namespace tl::shell::services

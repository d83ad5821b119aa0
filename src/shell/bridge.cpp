/*
 * Takes a page's command from its request head to an answer, and carries events and channel
 * messages back to pages. check_ipc_request yields the command name; Bridge::dispatch then picks a
 * built-in service, a registered service or the program's handler, and the answer leaves through a
 * responder. EventHub turns an event into one delivery per matching listener, or leaves it with
 * held_ until the page can take it, and Bridge passes the deliveries to the PageHost. Where both
 * locks are needed, send_mutex_ is taken first, around routing and sending, and the hub's mutex_
 * inside it.
 */
#include "shell/bridge.h"

#include <algorithm>
#include <charconv>

#include "context/app_context.h"
#include "context/page_table.h"
#include "context/permissions.h"
#include "shell/log.h"
#include "shell/services/service_args.h"
#include "util/format.h"
#include "util/outside_json.h"
#include "util/timeline.h"

namespace tl::shell {
namespace {

constexpr const char* kTarget = "tessaloop_lib::shell::bridge";

// Compact text with non-ASCII characters left as they are. The replace handler turns invalid UTF-8
// into the replacement character; the default handler would throw in the middle of answering a
// call.
std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The atomic flag decides which answer counts: whoever first turns it from false to true calls the
// sink, and later calls return without effect. Handlers may therefore share the responder across
// threads, and the destructor, run when the last shared pointer goes, uses the same flag to see
// whether an answer is still owed.
class SinkResponder final : public Responder {
 public:
  explicit SinkResponder(std::function<void(IpcAnswer)> sink) : sink_(std::move(sink)) {}
  ~SinkResponder() override {
    if (!answered_.exchange(true)) sink_(rejection(500, "command ended without an answer"));
  }
  void resolve(const Json& value) override { answer({200, "application/json", dump(value)}); }
  // Members keep their order (the model list's {"id","created","snapshot"}).
  void resolve_ordered(const OrderedJson& value) override {
    // Written straight from the ordered value. The base class version goes through Json, which
    // sorts object members by key.
    answer({200, "application/json", value.dump(-1, ' ', false, Json::error_handler_t::replace)});
  }
  void resolve_bytes(std::vector<uint8_t> bytes) override {
    answer({200, "application/octet-stream", std::string(bytes.begin(), bytes.end())});
  }
  void reject(const Json& value) override { answer({400, "application/json", dump(value)}); }
  bool answered() const override { return answered_.load(); }

 private:
  void answer(IpcAnswer a) {
    if (answered_.exchange(true)) return;
    sink_(std::move(a));
  }
  std::function<void(IpcAnswer)> sink_;
  std::atomic<bool> answered_{false};
};

// A channel bound to one page load: label and generation are fixed when it is made, so after a
// reload it does not start talking to the new page in the same window. It keeps a reference to the
// host, which must outlive every channel.
class PageChannel final : public Channel {
 public:
  PageChannel(PageHost& host, std::string label, uint64_t generation, uint32_t id)
      : host_(host), label_(std::move(label)), generation_(generation), id_(id) {}
  Status send(const Json& message) override { return host_.deliver(label_, generation_, id_, dump(message)); }
  // A message already written as compact JSON (AI channel messages keep their member order).
  Status send_text(const std::string& json_text) override {
    // Only checks the syntax and builds no tree; the text itself goes on unchanged, which is what
    // keeps its member order.
    if (!Json::accept(json_text)) return err("message is not JSON");
    return host_.deliver(label_, generation_, id_, json_text);
  }
  // Covers both endings: a reload gives the window another generation, and a destroyed window
  // reports 0.
  bool gone() const override { return host_.page_generation(label_) != generation_; }

 private:
  PageHost& host_;
  std::string label_;
  uint64_t generation_;
  uint32_t id_;
};

// Strips the four characters JSON allows as whitespace, and only at the ends. The result is a view
// into the caller's text and lives no longer than that text.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Parses the argument object of a shell command; an error text naming the command.
Result<Json> parse_args(const std::string& name, const std::string& body) {
  auto args = read_json(body);
  if (!args) return err(tl::format("invalid args for command {}: {}", name, services::body_refusal_reason(args.error())));
  if (!args->is_object())
    return err(tl::format("invalid args for command {}: the arguments are not a JSON object", name));
  return std::move(args).value();
}

// Looks the key up with find so that a missing key and a value of the wrong type get different
// messages; both name the command and the key.
Result<std::string> string_arg(const std::string& name, const Json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end()) return err(tl::format("invalid args `{}` for command `{}`: command {} missing required key {}", key, name, name, key));
  if (!it->is_string()) return err(tl::format("invalid args `{}` for command `{}`: expected a string", key, name));
  return it->get<std::string>();
}

}  // namespace

ResponderPtr make_responder(std::function<void(IpcAnswer)> sink) {
  return std::make_shared<SinkResponder>(std::move(sink));
}

// The text is wrapped as a JSON string, so a page can parse a refusal like any other answer: the
// text no becomes the four bytes "no" with its quotes.
IpcAnswer rejection(int status, std::string_view text) { return {status, "application/json", dump(Json(std::string(text)))}; }

bool looks_like_json_object(std::string_view body) {
  body = trim(body);
  // The size test must come first, because front and back are undefined on an empty view. A body
  // such as {x} passes here and is refused later, when the arguments are parsed.
  return body.size() >= 2 && body.front() == '{' && body.back() == '}';
}

// Accepts 7 as well as "__CHANNEL__:7" and gives 7 for both. Negative numbers and fractions are
// neither unsigned nor strings, so they end in the last branch and give nothing.
std::optional<uint32_t> parse_handler_id(const Json& value) {
  uint64_t id = 0;
  if (value.is_number_unsigned()) {
    id = value.get<uint64_t>();
  } else if (value.is_string()) {
    const std::string& s = value.get_ref<const std::string&>();
    static constexpr std::string_view prefix = "__CHANNEL__:";
    if (s.rfind(prefix, 0) != 0) return std::nullopt;
    const char* b = s.data() + prefix.size();
    const char* e = s.data() + s.size();
    // The number must fill the whole rest of the string: "__CHANNEL__:7x" stops before the x, so p
    // differs from e and the value is refused. Digits too many for 64 bits set ec.
    auto [p, ec] = std::from_chars(b, e, id);
    if (ec != std::errc() || p != e || b == e) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // The range is checked before the cast, which would otherwise wrap: 4294967297 would turn into
  // handler 1. Zero is refused as well, so valid ids run from 1 to 4294967295.
  if (id == 0 || id > 0xffffffffu) return std::nullopt;
  return static_cast<uint32_t>(id);
}

// The checks run in a fixed order and the first one that fails decides the status, so a wrong
// method gives 405 even when the origin is wrong too. name is written only at the end, after every
// check has passed.
std::optional<IpcAnswer> check_ipc_request(const IpcRequestHead& head, std::string& name) {
  if (head.method == "OPTIONS") return IpcAnswer{204, "", ""};
  if (head.method != "POST")
    return rejection(405, tl::format("IPC request refused: method {} is not allowed", head.method));
  if (head.origin != context::kPageOrigin)
    return rejection(403, tl::format("IPC request refused: origin `{}` is not the program's", head.origin));
  std::string_view page = head.caller_page_uri;
  // The slash belongs to the comparison: without it, an origin that merely starts with the same
  // characters, such as one with a longer host name, would match the prefix.
  std::string page_prefix = std::string(context::kPageOrigin) + "/";
  if (page.substr(0, page_prefix.size()) != page_prefix)
    return rejection(403, "IPC request refused: the calling view does not show a page of the program");
  std::string prefix = std::string(context::kIpcOrigin) + "/";
  if (head.uri.compare(0, prefix.size(), prefix) != 0)
    return rejection(403, "IPC request refused: only the host localhost serves commands");
  // The limit is inclusive: a declared length of exactly 67108864 bytes goes on, one byte more is
  // answered with 413.
  if (head.content_length && *head.content_length > kMaxIpcBody)
    return rejection(413, tl::format("IPC request refused: the body exceeds {} bytes", kMaxIpcBody));
  std::string_view rest = std::string_view(head.uri).substr(prefix.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  name = context::percent_decode(rest);
  return std::nullopt;
}

// ---- events -----------------------------------------------------------------

uint32_t EventHub::listen(const std::string& label, uint64_t generation, std::string event,
                          std::optional<std::string> target, uint32_t handler) {
  std::lock_guard lock(mutex_);
  uint32_t id = next_id_++;
  // The listener id and the handler are different numbers: the id goes back to the page for
  // unlisten and appears in each message, the handler says where on the page the message is
  // delivered.
  listeners_.push_back({id, label, generation, std::move(event), std::move(target), handler});
  // The first subscription of a page (benchmarks read this line).
  if (held_.page_listening(label)) TL_INFO(kTarget, tl::format("page of {} listens for events", label));
  return id;
}

void EventHub::unlisten(const std::string& label, uint32_t id) {
  std::lock_guard lock(mutex_);
  // The label must match as well as the id, so a page cannot remove a listener of another window.
  // An unknown id removes nothing and is no error.
  std::erase_if(listeners_, [&](const Listener& l) { return l.id == id && l.label == label; });
}

void EventHub::page_changed(const std::string& label, uint64_t generation) {
  std::lock_guard lock(mutex_);
  // Only listeners of other generations go. With generation 3 now shown, those of 2 are dropped,
  // while any that page 3 has already registered stay.
  std::erase_if(listeners_, [&](const Listener& l) { return l.label == label && l.generation != generation; });
  held_.page_changed(label);
}

EventHub::Routed EventHub::route(const std::optional<std::string>& label, std::string_view event, const Json& payload) {
  return route_text(label, event, dump(payload));
}

// Must agree with the filter in append: an event counted as listened for here has to produce at
// least one delivery there, or it would be handed over and reach nobody. It takes no lock itself,
// since its callers already hold mutex_, which is not recursive.
bool EventHub::listens(const std::string& label, std::string_view event) const {
  return std::any_of(listeners_.begin(), listeners_.end(), [&](const Listener& l) {
    return l.label == label && l.event == event && (!l.target || *l.target == label);
  });
}

// Builds one message per matching listener, in the order they subscribed. Without a label the
// listener's window and target are both ignored. The payload is pasted in as text and must already
// be valid JSON; for listener 3 the result looks like {"event":"tick","id":3,"payload":{"b":1}}.
void EventHub::append(std::vector<Delivery>& out, const std::optional<std::string>& label, std::string_view event,
                      std::string_view payload_json) const {
  // {"event":…,"id":…,"payload":…}: the members in the order a page reads them.
  const std::string head = "{\"event\":" + dump(Json(std::string(event))) + ",\"id\":";
  for (const auto& l : listeners_) {
    if (l.event != event) continue;
    if (label) {
      if (l.label != *label) continue;
      if (l.target && *l.target != *label) continue;
    }
    std::string message = head + std::to_string(l.id) + ",\"payload\":";
    message.append(payload_json);
    message.push_back('}');
    out.push_back({l.label, l.generation, l.handler, std::move(message)});
  }
}

// Turns one outcome of held_ into log lines, deliveries and the list of given-up events. Replaced
// events are only logged and do not reach routed.given_up, so the given-up handler does not hear
// of them.
void EventHub::take(Routed& routed, const std::string& label, HeldEvents::Outcome outcome) {
  for (const auto& e : outcome.replaced)
    TL_INFO(kTarget, tl::format("event {} to {} dropped: a newer capture's events replace it", e.name, label));
  for (const auto& e : outcome.handed_over) append(routed.deliveries, label, e.name, e.payload_json);
  for (auto& e : outcome.given_up) {
    TL_WARN(kTarget, tl::format("event {} to {} dropped: its page does not listen for it", e.name, label));
    routed.given_up.push_back(std::move(e));
  }
}

EventHub::Routed EventHub::route_text(const std::optional<std::string>& label, std::string_view event,
                                      std::string_view payload_json, uint64_t run) {
  Routed routed;
  std::lock_guard lock(mutex_);
  // An event without a label bypasses held_: it reaches the listeners that exist now and is not
  // kept for pages that subscribe later.
  if (!label) {
    append(routed.deliveries, label, event, payload_json);
    return routed;
  }
  auto listens_now = [&](std::string_view name) { return listens(*label, name); };
  take(routed, *label,
       held_.send(*label, {std::string(event), std::string(payload_json), run}, listens_now));
  return routed;
}

std::vector<EventHub::Delivery> EventHub::release_held(const std::string& label) {
  std::lock_guard lock(mutex_);
  std::vector<Delivery> out;
  // The callback runs while mutex_ is held and asks for each name whether the page listens now, so
  // the listener just added by the caller counts.
  for (const auto& e : held_.release(label, [&](std::string_view name) { return listens(label, name); }))
    append(out, label, e.name, e.payload_json);
  return out;
}

EventHub::Routed EventHub::page_ready(const std::string& label) {
  Routed routed;
  std::lock_guard lock(mutex_);
  // The page's own sign (a separate line from its first subscription, which benchmarks read).
  if (!held_.ready(label)) TL_INFO(kTarget, tl::format("page of {} has set its listeners", label));
  // Asked for after the readiness check above, so that the log line reflects the state before this
  // call.
  take(routed, label, held_.page_ready(label, [&](std::string_view name) { return listens(label, name); }));
  return routed;
}

// ---- bridge -----------------------------------------------------------------

Bridge::Bridge(App& app, const context::CommandAuthority& authority, PageHost& host, std::string version)
    : app_(app), authority_(authority), host_(host), version_(std::move(version)) {}

// Expects send_mutex_ to be locked on entry and returns with it unlocked. The given-up handler
// runs after the unlock because it may send an event itself; with the lock still held, that call
// would wait for itself forever.
void Bridge::deliver(std::unique_lock<std::mutex>& lock, const std::string& label, EventHub::Routed routed) {
  send(std::move(routed.deliveries));
  lock.unlock();
  tell_given_up(label, routed.given_up);
}

void Bridge::tell_given_up(const std::string& label, const std::vector<HeldEvents::Event>& given_up) {
  if (!given_up_handler_) return;
  for (const auto& e : given_up) given_up_handler_(label, e);
}

void Bridge::set_given_up_handler(GivenUpHandler handler) { given_up_handler_ = std::move(handler); }

void Bridge::add_service(std::string name, ShellServicePtr service) { services_[std::move(name)] = std::move(service); }

void Bridge::set_command_handler(CommandHandler handler) { handler_ = std::move(handler); }

// Neither the page nor the handler id is checked here; a stale generation shows up when sending
// fails or gone() is asked.
ChannelPtr Bridge::channel(const std::string& label, uint64_t generation, uint32_t id) {
  return std::make_shared<PageChannel>(host_, label, generation, id);
}

// One failed delivery is logged and the rest still go out. An emit that returns success therefore
// means the event was accepted and routed, not that every page received it.
void Bridge::send(std::vector<EventHub::Delivery> deliveries) {
  for (auto& d : deliveries) {
    Status s = host_.deliver(d.label, d.generation, d.handler, std::move(d.json));
    if (!s) TL_DEBUG(kTarget, tl::format("event not delivered to {}: {}", d.label, s.error()));
  }
}

Status Bridge::emit(std::string_view event, const Json& payload) {
  if (!is_valid_event_name(event)) return err(tl::format("invalid event name `{}`", event));
  std::lock_guard lock(send_mutex_);
  send(events_.route(std::nullopt, event, payload).deliveries);
  return {};
}

Status Bridge::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  if (!is_valid_event_name(event)) return err(tl::format("invalid event name `{}`", event));
  // Refused before routing, so that no event is held for a window that does not exist.
  if (host_.page_generation(label) == 0) return err(tl::format("window {} not found", label));
  std::unique_lock lock(send_mutex_);
  if (timeline::enabled()) timeline::write_mark("emit " + std::string(event) + " to " + std::string(label));
  const std::string to(label);
  deliver(lock, to, events_.route(to, event, payload));
  return {};
}

Status Bridge::emit_text(std::string_view event, const std::string& payload_json) {
  if (!is_valid_event_name(event)) return err(tl::format("invalid event name `{}`", event));
  // Has to be checked here because the hub pastes the text into its messages without parsing it;
  // broken text would spoil the whole message.
  if (!Json::accept(payload_json)) return err("event payload is not JSON");
  std::lock_guard lock(send_mutex_);
  send(events_.route_text(std::nullopt, event, payload_json).deliveries);
  return {};
}

Status Bridge::emit_text_to(std::string_view label, std::string_view event, const std::string& payload_json,
                            uint64_t run) {
  if (!is_valid_event_name(event)) return err(tl::format("invalid event name `{}`", event));
  if (!Json::accept(payload_json)) return err("event payload is not JSON");
  if (host_.page_generation(label) == 0) return err(tl::format("window {} not found", label));
  std::unique_lock lock(send_mutex_);
  if (timeline::enabled()) timeline::write_mark("emit " + std::string(event) + " to " + std::string(label));
  const std::string to(label);
  deliver(lock, to, events_.route_text(to, event, payload_json, run));
  return {};
}

// Names starting with "plugin:" need the permission table's consent and go to a service; other
// names go to the program's handler. A false from either side means the command is unknown and is
// answered as not found, so code that returns true takes over the duty to answer.
void Bridge::dispatch(const std::string& name, std::string body, const std::string& label, uint64_t generation,
                      ResponderPtr responder) {
  if (timeline::enabled()) timeline::write_mark("command " + name + " from " + label);
  if (!looks_like_json_object(body)) {
    responder->reject(tl::format("invalid args for command {}: the arguments are not a JSON object", name));
    return;
  }
  CommandCall call;
  call.name = name;
  call.body = std::move(body);
  call.window_label = label;
  call.responder = responder;
  // Label and generation come from the calling page, so a channel opened from the arguments leads
  // back to that page only. The function captures this, so copies of the call must not use it
  // after the bridge is gone.
  call.open_channel = [this, label, generation](const Json& value) -> Result<ChannelPtr> {
    auto id = parse_handler_id(value);
    if (!id) return err("the value is no channel of this page");
    return channel(label, generation, *id);
  };

  try {
    if (name.rfind("plugin:", 0) == 0) {
      if (!authority_.allows(name, label)) {
        responder->reject(tl::format("Command {} not allowed by ACL", name));
        return;
      }
      size_t bar = name.find('|');
      // For plugin:event|listen the bar is at 12, so five characters from position 7 give event,
      // and listen follows the bar. Without a bar the whole rest is the service and the command is
      // empty.
      std::string service = name.substr(7, bar == std::string::npos ? std::string::npos : bar - 7);
      std::string command = bar == std::string::npos ? std::string() : name.substr(bar + 1);
      bool served = serve_builtin(service, command, call, generation);
      if (!served) {
        // Registered services are asked only when the built-in ones decline, so one registered as
        // event can add commands but not replace the built-in ones.
        auto it = services_.find(service);
        if (it != services_.end()) served = it->second->handle(command, call, app_);
      }
      if (!served) responder->reject(tl::format("Command {} not found", name));
      return;
    }
    if (!handler_ || !handler_(call, app_)) responder->reject(tl::format("Command {} not found", name));
  } catch (const std::exception& e) {
    TL_ERROR(kTarget, tl::format("command {} failed: {}", name, e.what()));
    // If the command had already answered before it threw, this rejection is ignored by the
    // responder and only the log line remains.
    responder->reject(tl::format("command {} failed: {}", name, exception_text(e)));
  } catch (...) {
    TL_ERROR(kTarget, tl::format("command {} failed", name));
    responder->reject(tl::format("command {} failed", name));
  }
}

bool Bridge::serve_builtin(const std::string& service, const std::string& command, CommandCall& call,
                           uint64_t generation) {
  if (service == "event") return serve_event(command, call, generation);
  if (service == "window") return serve_window(command, call);
  if (service == "app" && command == "version") {
    call.responder->resolve(version_);
    return true;
  }
  return false;
}

// Returns false only for a command it does not know, before reading any argument. Refused
// arguments also return true: the call was answered, and dispatch must not look further.
bool Bridge::serve_event(const std::string& command, CommandCall& call, uint64_t generation) {
  static const char* known[] = {"listen", "unlisten", "emit", "emit_to", "ready"};
  if (std::find(std::begin(known), std::end(known), command) == std::end(known)) return false;
  auto& r = *call.responder;
  if (command == "ready") {
    // The calling page has set the listeners it sets at start. It speaks for itself only: a
    // page that has gone since (the window shows a newer one) changes nothing.
    r.resolve(nullptr);
    if (host_.page_generation(call.window_label) != generation) return true;
    std::unique_lock lock(send_mutex_);
    deliver(lock, call.window_label, events_.page_ready(call.window_label));
    return true;
  }
  auto args = parse_args(call.name, call.body);
  if (!args) return r.reject(args.error()), true;
  auto event = string_arg(call.name, *args, "event");
  if (!event) return r.reject(event.error()), true;
  if (!is_valid_event_name(*event)) return r.reject(tl::format("invalid event name `{}`", *event)), true;

  if (command == "listen") {
    auto handler = args->contains("handler") ? parse_handler_id((*args)["handler"]) : std::nullopt;
    if (!handler) return r.reject(tl::format("invalid args `handler` for command `{}`", call.name)), true;
    std::optional<std::string> target;
    const Json& t = args->value("target", Json::object());
    // A missing target, or one of kind Any, leaves target empty and the listener takes the event
    // whatever window it is sent to by label match. A target of kind WebviewWindow with label main
    // is stored as main.
    if (t.is_object() && t.value("kind", "Any") != "Any") {
      if (t.value("kind", "") != "WebviewWindow" || !t.contains("label") || !t["label"].is_string())
        return r.reject(tl::format("invalid args `target` for command `{}`", call.name)), true;
      target = t["label"].get<std::string>();
    }
    r.resolve(events_.listen(call.window_label, generation, *event, std::move(target), *handler));
    // Events sent before the page subscribed follow the answer.
    std::lock_guard lock(send_mutex_);
    send(events_.release_held(call.window_label));
  } else if (command == "unlisten") {
    const Json& id = args->value("eventId", Json());
    if (!id.is_number_unsigned()) return r.reject(tl::format("invalid args `eventId` for command `{}`", call.name)), true;
    events_.unlisten(call.window_label, static_cast<uint32_t>(id.get<uint64_t>()));
    r.resolve(nullptr);
  } else if (command == "emit") {
    // emit and emit_to take send_mutex_ themselves, so this function must not hold it here. A
    // missing payload is sent as null.
    Status s = emit(*event, args->value("payload", Json()));
    s ? r.resolve(nullptr) : r.reject(s.error());
  } else {
    const Json& t = args->value("target", Json());
    std::string label;
    // The target may be an object of kind WebviewWindow with a label, or just the label as a
    // string. Unlike in listen, it is required and the kind Any is refused.
    if (t.is_object() && t.value("kind", "") == "WebviewWindow" && t.contains("label") && t["label"].is_string())
      label = t["label"].get<std::string>();
    else if (t.is_string())
      label = t.get<std::string>();
    else
      return r.reject(tl::format("invalid args `target` for command `{}`", call.name)), true;
    Status s = emit_to(label, *event, args->value("payload", Json()));
    s ? r.resolve(nullptr) : r.reject(s.error());
  }
  return true;
}

bool Bridge::serve_window(const std::string& command, CommandCall& call) {
  static const char* known[] = {"show", "hide", "set_focusable", "set_ignore_cursor_events"};
  if (std::find(std::begin(known), std::end(known), command) == std::end(known)) return false;
  auto& r = *call.responder;
  // The window is found by the caller's label and not by an argument, so a page acts on its own
  // window only.
  auto window = app_.window(call.window_label);
  if (!window) return r.reject(tl::format("window {} not found", call.window_label)), true;
  Status s;
  if (command == "show") {
    s = window->show();
  } else if (command == "hide") {
    s = window->hide();
  } else {
    auto args = parse_args(call.name, call.body);
    if (!args) return r.reject(args.error()), true;
    auto it = args->find("value");
    if (it == args->end() || !it->is_boolean())
      return r.reject(tl::format("invalid args `value` for command `{}`: expected a boolean", call.name)), true;
    // Of the known commands only the two that take a boolean get this far; show and hide are
    // handled above without parsing the body.
    s = command == "set_focusable" ? window->set_focusable(it->get<bool>())
                                   : window->set_ignore_cursor_events(it->get<bool>());
  }
  s ? r.resolve(nullptr) : r.reject(s.error());
  return true;
}

}  // namespace tl::shell

// The native end of the page bridge, without any GTK: transport checks of an
// IPC request, routing of a command (permission table -> shell services ->
// program command handler), the built-in `event`, `window` and `app` services,
// event listeners of the pages and page channels.
//
// Thread safety: `Bridge::dispatch` runs on the main thread; `emit`, `emit_to`, `emit_text_to`
// and channel sends are safe from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/application.h"
#include "shell/command.h"
#include "shell/held_events.h"
#include "shell/service.h"
#include "util/json.h"
#include "util/result.h"

namespace tl::context {
struct CommandAuthority;
}

namespace tl::shell {

inline constexpr size_t kMaxIpcBody = 64u * 1024u * 1024u;

// One answer on the wire.
struct IpcAnswer {
  int status = 200;
  std::string content_type;  // empty for 204
  std::string body;
};

// A responder that answers once through `sink` (which must be safe from any
// thread); dropped unanswered it rejects with "command ended without an answer".
ResponderPtr make_responder(std::function<void(IpcAnswer)> sink);

// A refusal as an answer: status and a JSON string body.
IpcAnswer rejection(int status, std::string_view text);

struct IpcRequestHead {
  std::string method;             // "POST"
  std::string origin;             // Origin header, empty when missing
  std::string uri;                // "ipc://localhost/<command>"
  std::string caller_page_uri;    // the calling web view's page, empty when none
  std::optional<uint64_t> content_length;
};

// Checks who calls and how: answers the refusal (or the 204 of OPTIONS) when
// the request must not reach a command, nothing when it may go on. The command
// name is written to `name` (percent-decoded once) when it may.
std::optional<IpcAnswer> check_ipc_request(const IpcRequestHead& head, std::string& name);

// Cheap shape test of an argument body: a JSON object by its outer characters.
// The full parse happens where the arguments are read.
bool looks_like_json_object(std::string_view body);

// Parses a page's channel or handler reference: a number or "__CHANNEL__:<id>".
std::optional<uint32_t> parse_handler_id(const Json& value);

// Where messages to pages go (the GTK shell, or a test double).
class PageHost {
 public:
  virtual ~PageHost() = default;
  // The generation of the page now shown in window `label` (counted up at each
  // page load), 0 when there is no such window.
  virtual uint64_t page_generation(std::string_view label) = 0;
  // Delivers `json` to handler `id` of that page, in order with every earlier
  // delivery to the window; fails when the window has no such page any more.
  // Safe from any thread.
  virtual Status deliver(const std::string& label, uint64_t generation, uint32_t id, std::string json) = 0;
  virtual std::vector<std::string> labels() = 0;
};

// The listeners the pages registered with `plugin:event|listen`, and the events held for
// pages that do not take events yet (see HeldEvents).
class EventHub {
 public:
  struct Delivery {
    std::string label;
    uint64_t generation;
    uint32_t handler;
    std::string json;
  };
  // Deliveries to make, in order, and the events given up (logged here), whose senders
  // are told.
  struct Routed {
    std::vector<Delivery> deliveries;
    std::vector<HeldEvents::Event> given_up;
  };
  uint32_t listen(const std::string& label, uint64_t generation, std::string event, std::optional<std::string> target,
                  uint32_t handler);
  void unlisten(const std::string& label, uint32_t id);
  // A new page in the window: its old listeners go, and it is not ready.
  void page_changed(const std::string& label, uint64_t generation);
  // Deliveries of an event to one window (listeners in that window's page whose
  // target is any or that window) or, with no label, to every listener of the name.
  // An event to one window goes by that page's state (see HeldEvents): delivered,
  // held, or given up; the deliveries include the held events it lets go.
  Routed route(const std::optional<std::string>& label, std::string_view event, const Json& payload);
  // The same with the payload already written as JSON text, put into each
  // message as it is (its member order is kept). `run`: the capture the event
  // belongs to (0: none).
  Routed route_text(const std::optional<std::string>& label, std::string_view event, std::string_view payload_json,
                    uint64_t run = 0);
  // The held events of `label` that its page listens for now (after a `listen`).
  std::vector<Delivery> release_held(const std::string& label);
  // The page of `label` has set its start listeners: every held event is handed over
  // or given up, and from now on an event it does not listen for is given up at once.
  Routed page_ready(const std::string& label);

 private:
  struct Listener {
    uint32_t id;
    std::string label;
    uint64_t generation;
    std::string event;
    std::optional<std::string> target;
    uint32_t handler;
  };
  bool listens(const std::string& label, std::string_view event) const;  // under mutex_
  void append(std::vector<Delivery>& out, const std::optional<std::string>& label, std::string_view event,
              std::string_view payload_json) const;  // under mutex_
  // Deliveries of `outcome`'s events handed over, its given-up events logged and moved
  // to `routed` (under mutex_).
  void take(Routed& routed, const std::string& label, HeldEvents::Outcome outcome);

  mutable std::mutex mutex_;
  std::vector<Listener> listeners_;
  HeldEvents held_;
  uint32_t next_id_ = 1;
};

class Bridge {
 public:
  Bridge(App& app, const context::CommandAuthority& authority, PageHost& host, std::string version);

  void add_service(std::string name, ShellServicePtr service);
  void set_command_handler(CommandHandler handler);

  // Routes one command of the page shown as `generation` in window `label`;
  // answers through `responder` in every case.
  void dispatch(const std::string& name, std::string body, const std::string& label, uint64_t generation,
                ResponderPtr responder);

  // Events from native code (any thread).
  Status emit(std::string_view event, const Json& payload);
  Status emit_to(std::string_view label, std::string_view event, const Json& payload);
  // `payload_json` must be JSON text; it reaches the page byte for byte.
  Status emit_text(std::string_view event, const std::string& payload_json);
  // `run`: the capture the event belongs to (0: none); held for a page, it replaces the
  // held events of older captures.
  Status emit_text_to(std::string_view label, std::string_view event, const std::string& payload_json,
                      uint64_t run = 0);

  // A sender to handler `id` of that page.
  ChannelPtr channel(const std::string& label, uint64_t generation, uint32_t id);

  EventHub& events() { return events_; }

  // Told of each event to a window that was given up because its page does not listen
  // for it (see HeldEvents): on the thread that sent the event or that handled the page's
  // ready sign, with no lock held.
  using GivenUpHandler = std::function<void(const std::string& label, const HeldEvents::Event& event)>;
  void set_given_up_handler(GivenUpHandler handler);

 private:
  bool serve_builtin(const std::string& service, const std::string& command, CommandCall& call, uint64_t generation);
  bool serve_event(const std::string& command, CommandCall& call, uint64_t generation);
  bool serve_window(const std::string& command, CommandCall& call);
  void send(std::vector<EventHub::Delivery> deliveries);
  // Delivers what was routed (under send_mutex_), then, with the lock given back, tells
  // of what was given up.
  void deliver(std::unique_lock<std::mutex>& lock, const std::string& label, EventHub::Routed routed);
  void tell_given_up(const std::string& label, const std::vector<HeldEvents::Event>& given_up);

  App& app_;
  const context::CommandAuthority& authority_;
  PageHost& host_;
  std::string version_;
  std::map<std::string, ShellServicePtr, std::less<>> services_;
  CommandHandler handler_;
  EventHub events_;
  // Routing and handing over happen under this lock, so that held and new events
  // reach a page in the order they were sent.
  std::mutex send_mutex_;
  GivenUpHandler given_up_handler_;
};

}  // namespace tl::shell

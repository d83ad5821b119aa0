// One command call from a page, as the bridge hands it on.
//
// The responder answers the call exactly once; later answers are ignored.
// A responder dropped without an answer rejects the call ("command ended
// without an answer"), so a page call never stays open. Safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/channel.h"
#include "util/json.h"
#include "util/result.h"

namespace tl::shell {

class App;

class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve(const Json& value) = 0;
  virtual void resolve_bytes(std::vector<uint8_t> bytes) = 0;
  // A JSON value whose object members must stay in the order given (the page
  // parses the same value; the order shows only in the bytes). Bridges that
  // write the text themselves override this to keep the order.
  virtual void resolve_ordered(const OrderedJson& value) { resolve(Json::parse(value.dump())); }
  // The page's promise rejects with this value: a JSON string for a text,
  // an object for an AiError.
  virtual void reject(const Json& value) = 0;
  virtual bool answered() const = 0;
};

using ResponderPtr = std::shared_ptr<Responder>;

struct CommandCall {
  std::string name;           // exact command name as called
  std::string body;           // the raw JSON argument object as the page sent it
  std::string window_label;   // the calling window, taken from the web view, never from the body
  ResponderPtr responder;
  // Turns a channel argument (the page's channel object as it arrives in the
  // argument object) into a sender to the calling page; an error text when the
  // value is no channel of this page.
  std::function<Result<ChannelPtr>(const Json& value)> open_channel;
};

}  // namespace tl::shell

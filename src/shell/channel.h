// The native end of a page-side channel: a stream of JSON messages to one page,
// delivered in order. Safe from any thread.
#pragma once

#include <memory>
#include <string>

#include "util/json.h"
#include "util/result.h"

namespace tl::shell {

class Channel {
 public:
  virtual ~Channel() = default;
  // Fails when the page or its window is gone.
  virtual Status send(const Json& message) = 0;
  // Sends one message given as compact JSON text whose members keep the order
  // the text has them in (AI channel messages fix their member order). The
  // default parses the text and hands it to `send`.
  virtual Status send_text(const std::string& json_text) {
    Json parsed = Json::parse(json_text, nullptr, false);
    if (parsed.is_discarded()) return err("message is not JSON");
    return send(parsed);
  }
  // True once the page the channel leads to is gone for good (its window was destroyed, or
  // the window loaded its page afresh): no later message can reach it.
  virtual bool gone() const { return false; }
};

using ChannelPtr = std::shared_ptr<Channel>;

}  // namespace tl::shell

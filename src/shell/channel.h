// The native end of a page-side channel: a stream of JSON messages to one page,
// delivered in order. Safe from any thread.
#pragma once

#include <memory>

#include "util/json.h"
#include "util/result.h"

namespace tl::shell {

class Channel {
 public:
  virtual ~Channel() = default;
  // Fails when the page or its window is gone.
  virtual Status send(const Json& message) = 0;
};

using ChannelPtr = std::shared_ptr<Channel>;

}  // namespace tl::shell

// The whole start of the program: services, shared state, hooks, windows and
// the event loop. Never returns; the process ends inside the event loop.
#pragma once

namespace tl {

[[noreturn]] void run();

}  // namespace tl

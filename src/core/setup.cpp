#include "core/setup.h"

#include "shell/app.h"
#include "shell/log.h"
#include "util/timeline.h"

// ---- includes of the step owners (add yours here) ----
#include "capture/setup_steps.h"
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "ai/key.h"
#include "shortcuts/apply.h"

namespace tl::core {

// The steps run in this order; each owner fills in its own step and keeps the
// others as they are. A failing step 1 to 4 answers its error and the start ends;
// nothing after step 4 can stop the start.
Status setup(shell::App& app) {
  timeline::mark("setup begins");
  // Step 1: create `overlay` (page "overlay.html", hidden).
  auto overlay = capture::create_window(app, capture::overlay_window_config());
  if (!overlay) return err(overlay.error());

  // Step 2: keep `overlay` above other windows (level 25).
  if (auto s = capture::keep_window_above(app, *overlay); !s) return s;

  // Step 3: create `selection` (page "selection.html", hidden).
  auto selection = capture::create_window(app, capture::selection_window_config());
  if (!selection) return err(selection.error());

  // Step 4: keep `selection` above other windows and above `overlay` (level 101).
  if (auto s = capture::keep_window_above(app, *selection); !s) return s;

  timeline::mark("setup: overlay and selection created");
  // Step 5: apply the global shortcuts; the list of failures is dropped here (the
  // main page reads it through `shortcut_failures` and "shortcuts://applied").
  shortcuts::apply_shortcuts(app);

  // Step 6: screen checks at start (the warm-up capture on its own thread). X11 has no
  // screen-recording permission to ask for, so the warm-up capture always runs.
  capture::start_screen_check_at_start(app);

  // Step 7: API key check at start when OPENAI_API_KEY is not set (its own thread).
  if (!ai::environment_key()) {
    try {
      std::thread(ai::check_keychain_at_start).detach();
    } catch (const std::system_error& e) {
      std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
      std::abort();
    }
  }

  timeline::mark("setup done");
  return {};
}

}  // namespace tl::core

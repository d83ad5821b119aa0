// `shortcut_probe`: whether an accelerator the user is typing can be used: not
// valid, already this program's, held by another program, or free (found by a
// trial registration that is released again at once). Runs on the main thread.
#pragma once

#include <string>

#include "shell/hotkeys.h"
#include "util/json.h"
#include "util/result.h"

namespace tl::shortcut_probe {

struct ShortcutProbeStatus {
  enum class Kind { Free, OwnedByApp, Taken, Invalid } kind = Kind::Invalid;
  std::string canonical;  // all but Invalid
  std::string message;    // Taken and Invalid

  // {"status":…, then the variant's fields} in this order.
  OrderedJson json() const;
  // Free { canonical: "shift+control+KeyK" } (log lines).
  std::string debug() const;
};

// The probe; the error is "Kürzel nach der Prüfung nicht freigegeben: {}".
Result<ShortcutProbeStatus> shortcut_probe(shell::HotkeyService& hotkeys, const std::string& accelerator);

}  // namespace tl::shortcut_probe

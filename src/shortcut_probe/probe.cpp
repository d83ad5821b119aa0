/*
 * Finds out whether a keyboard shortcut can be had by registering it for a moment and releasing it
 * again. The text is validated first, then checked against the program's own registrations, and
 * only then tried. The outcome is a status that can be turned into JSON for a caller or into a log
 * line.
 */
#include "shortcut_probe/probe.h"

#include "util/quoted.h"
#include "shell/log.h"
#include "shortcuts/validation.h"
#include "util/format.h"

namespace tl::shortcut_probe {

namespace {
constexpr const char* kTarget = "tessaloop_lib::shortcut_probe";
}

// `message` appears only for taken and invalid, `canonical` for all but invalid, which has no
// parsed shortcut to name.
OrderedJson ShortcutProbeStatus::json() const {
  OrderedJson out;
  switch (kind) {
    case Kind::Free:
      out["status"] = "free";
      out["canonical"] = canonical;
      break;
    case Kind::OwnedByApp:
      out["status"] = "ownedByApp";
      out["canonical"] = canonical;
      break;
    case Kind::Taken:
      out["status"] = "taken";
      out["canonical"] = canonical;
      out["message"] = message;
      break;
    case Kind::Invalid:
      out["status"] = "invalid";
      out["message"] = message;
      break;
  }
  return out;
}

// Doubled braces are format escapes and come out as single ones.
std::string ShortcutProbeStatus::debug() const {
  auto q = [](const std::string& s) { return quoted_literal(s); };
  switch (kind) {
    case Kind::Free: return format("Free {{ canonical: {} }}", q(canonical));
    case Kind::OwnedByApp: return format("OwnedByApp {{ canonical: {} }}", q(canonical));
    case Kind::Taken: return format("Taken {{ canonical: {}, message: {} }}", q(canonical), q(message));
    case Kind::Invalid: return format("Invalid {{ message: {} }}", q(message));
  }
  return {};
}

// Invalid and taken are ordinary results; an error is returned only when a successful trial cannot
// be released.
Result<ShortcutProbeStatus> shortcut_probe(shell::HotkeyService& hotkeys, const std::string& accelerator) {
  ShortcutProbeStatus status;
  auto hotkey = shortcuts::validate_accelerator(accelerator);
  if (!hotkey) {
    status.kind = ShortcutProbeStatus::Kind::Invalid;
    status.message = hotkey.error();
  } else {
    status.canonical = hotkey->canonical();
    // Must precede the trial: a shortcut the program already holds would otherwise be registered a
    // second time and then released below.
    if (hotkeys.is_registered(*hotkey)) {
      status.kind = ShortcutProbeStatus::Kind::OwnedByApp;
    } else if (Status trial = hotkeys.register_hotkey(*hotkey, nullptr); !trial) {
      status.kind = ShortcutProbeStatus::Kind::Taken;
      status.message = trial.error();
    } else {
      status.kind = ShortcutProbeStatus::Kind::Free;
    }
  }
  TL_INFO(kTarget, format("shortcut probe {}: {}", accelerator, status.debug()));
  // Only a free result left a registration behind, made with a null handler, so only that one is
  // undone.
  if (status.kind == ShortcutProbeStatus::Kind::Free) {
    auto again = shortcuts::parse_accelerator(accelerator);
    Status released = again ? hotkeys.unregister_hotkey(*again) : Status(err(again.error()));
    if (!released) {
      TL_ERROR(kTarget, format("probe could not release shortcut {}: {}", accelerator, released.error()));
      return err(format("Kürzel nach der Prüfung nicht freigegeben: {}", released.error()));
    }
  }
  return status;
}

}  // namespace tl::shortcut_probe

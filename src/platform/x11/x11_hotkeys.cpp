// Key grabs on the X server. The connection is our own and is only ever used
// on the main thread: grabs happen there, and the GLib main loop tells us when
// the connection has events to read.
#include "platform/x11/x11_hotkeys.h"


#include <fcntl.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/glib_main_thread.h"
#include "platform/hotkey_service.h"
#include "shell/log.h"
#include "util/timeline.h"
#include "util/format.h"

// X headers last: Xlib defines macros (Status, Bool) that clash with our names.
#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <glib-unix.h>
#include <glib.h>
#undef Status

namespace tl::platform {

namespace {

constexpr const char* kTarget = "tessaloop_lib::hotkeys";

using shell::Hotkey;
using shell::KeyState;

// Looks the name up in the table first, then tries the patterns for letters, digits, numpad digits
// and function keys. A name that fits none gives nullopt, which grab() reports as an unknown
// scancode. Matching is case-sensitive.
std::optional<KeySym> keysym_of(const std::string& code) {
  static const std::map<std::string, KeySym> named = {
      {"Backquote", XK_grave},
      {"Backslash", XK_backslash},
      {"BracketLeft", XK_bracketleft},
      {"BracketRight", XK_bracketright},
      {"Comma", XK_comma},
      {"Equal", XK_equal},
      {"Minus", XK_minus},
      {"Period", XK_period},
      {"Quote", XK_apostrophe},
      {"Semicolon", XK_semicolon},
      {"Slash", XK_slash},
      {"Backspace", XK_BackSpace},
      {"CapsLock", XK_Caps_Lock},
      {"Enter", XK_Return},
      {"Space", XK_space},
      {"Tab", XK_Tab},
      {"Delete", XK_Delete},
      {"End", XK_End},
      {"Home", XK_Home},
      {"Insert", XK_Insert},
      {"PageDown", XK_Next},
      {"PageUp", XK_Prior},
      {"PrintScreen", XK_Print},
      {"ScrollLock", XK_Scroll_Lock},
      {"NumLock", XK_Num_Lock},
      {"Pause", XK_Pause},
      {"ContextMenu", XK_Menu},
      {"ArrowDown", XK_Down},
      {"ArrowLeft", XK_Left},
      {"ArrowRight", XK_Right},
      {"ArrowUp", XK_Up},
      {"Escape", XK_Escape},
      {"NumpadAdd", XK_KP_Add},
      {"NumpadDecimal", XK_KP_Decimal},
      {"NumpadDivide", XK_KP_Divide},
      {"NumpadEnter", XK_KP_Enter},
      {"NumpadEqual", XK_KP_Equal},
      {"NumpadMultiply", XK_KP_Multiply},
      {"NumpadSubtract", XK_KP_Subtract},
      {"AudioVolumeDown", XF86XK_AudioLowerVolume},
      {"AudioVolumeUp", XF86XK_AudioRaiseVolume},
      {"AudioVolumeMute", XF86XK_AudioMute},
      {"MediaPlayPause", XF86XK_AudioPlay},
      {"MediaStop", XF86XK_AudioStop},
      {"MediaTrackNext", XF86XK_AudioNext},
      {"MediaTrackPrevious", XF86XK_AudioPrev},
  };
  if (auto it = named.find(code); it != named.end()) return it->second;
  // Letters use the lowercase keysyms: "KeyC" gives 'C' - 'A' = 2, so XK_a + 2 is XK_c. Shift
  // comes from the modifier mask, not from the keysym.
  if (code.size() == 4 && code.rfind("Key", 0) == 0 && code[3] >= 'A' && code[3] <= 'Z')
    return static_cast<KeySym>(XK_a + (code[3] - 'A'));
  if (code.size() == 6 && code.rfind("Digit", 0) == 0 && code[5] >= '0' && code[5] <= '9')
    return static_cast<KeySym>(XK_0 + (code[5] - '0'));
  if (code.size() == 7 && code.rfind("Numpad", 0) == 0 && code[6] >= '0' && code[6] <= '9')
    return static_cast<KeySym>(XK_KP_0 + (code[6] - '0'));
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
    // "F12" gives n = 12 and XK_F1 + 11, which is XK_F12. atoi answers 0 for text without a
    // number, so such a name fails the range check and ends as nullopt.
    int n = std::atoi(code.c_str() + 1);
    if (n >= 1 && n <= 24) return static_cast<KeySym>(XK_F1 + (n - 1));
  }
  return std::nullopt;
}

// Errors of our connection while a trap is set; other connections' errors go
// on to the handler that was installed before (GDK's, in the program).
Display* g_trap_display = nullptr;
int g_trap_error = 0;
XErrorHandler g_previous_handler = nullptr;

int trap_handler(Display* display, XErrorEvent* event) {
  if (display == g_trap_display) {
    // Keep the first code: one trap can cover several requests, and a later failure must not
    // overwrite it.
    if (!g_trap_error) g_trap_error = event->error_code;
    return 0;
  }
  return g_previous_handler ? g_previous_handler(display, event) : 0;
}

// Runs `fn` (X requests on `display`) with errors trapped; answers the first
// error code, 0 when none.
template <class F>
int trapped(Display* display, F fn) {
  // The trap lives in globals, so trapped() must not be called from inside `fn`: the inner call
  // would clear the state of the outer one.
  g_trap_display = display;
  g_trap_error = 0;
  g_previous_handler = XSetErrorHandler(trap_handler);
  fn();
  // Xlib buffers requests and errors arrive later, so this round trip makes the server answer for
  // everything in `fn` while the trap is still set. False keeps queued events for drain().
  XSync(display, False);
  XSetErrorHandler(g_previous_handler);
  g_previous_handler = nullptr;
  g_trap_display = nullptr;
  return g_trap_error;
}

std::string error_text(Display* display, int code) {
  char buffer[256] = {0};
  XGetErrorText(display, code, buffer, sizeof buffer);
  return buffer;
}

// grab() opens the connection on first use, asks the server for the key and records it in
// `grabs_`. From then on GLib calls drain() when the connection is readable; it matches key events
// against `grabs_`, tracks held keys in `pressed_` and hands hotkeys to the sink.
class X11HotkeyGrabber : public HotkeyGrabber {
 public:
  ~X11HotkeyGrabber() override {
    // The sources go first, since their callbacks use this object and its display. Closing the
    // connection makes the server drop the grabs it still holds for this client.
    if (drain_source_) g_source_remove(drain_source_);
    if (watch_) g_source_remove(watch_);
    if (display_) XCloseDisplay(display_);
  }

  void set_sink(Sink sink) override { sink_ = std::move(sink); }

  Status grab(const Hotkey& hotkey) override {
    if (Status open = ensure_open(); !open) return open;
    auto keysym = keysym_of(hotkey.code);
    // 0 stands for a name without a keysym as well as for a keysym that no key of the current
    // layout produces.
    KeyCode keycode = keysym ? XKeysymToKeycode(display_, *keysym) : 0;
    if (keycode == 0) return err(format("Unknown scancode for {}", hotkey.code));
    const unsigned mask = x_mask(hotkey.modifiers);
    std::vector<unsigned> done;
    for (unsigned variant : lock_variants()) {
      // Each variant is trapped by itself, so a failure shows which ones are already held. If the
      // third of four is refused, `done` has the first two and both are given back; otherwise the
      // hotkey would work only under some lock states.
      int error = trapped(display_, [&] {
        XGrabKey(display_, keycode, mask | variant, root_, False, GrabModeAsync, GrabModeAsync);
      });
      if (error) {
        trapped(display_, [&] {
          for (unsigned v : done) XUngrabKey(display_, keycode, mask | v, root_);
        });
        return err(format("XGrabKey failed for {}: {}", hotkey.code, error_text(display_, error)));
      }
      done.push_back(variant);
    }
    grabs_[hotkey.id()] = Grab{hotkey, keycode, mask};
    schedule_drain();
    return {};
  }

  Status ungrab(const Hotkey& hotkey) override {
    auto it = grabs_.find(hotkey.id());
    if (it == grabs_.end() || !display_) return {};  // nothing of ours to release
    // The stored key code and mask are used rather than a fresh lookup, so the release names the
    // same combinations as the grab.
    const Grab grab = it->second;
    int error = trapped(display_, [&] {
      for (unsigned variant : lock_variants()) XUngrabKey(display_, grab.keycode, grab.mask | variant, root_);
    });
    // On an error the entry stays in `grabs_`, so its presses are still delivered and a later call
    // can try again.
    if (error) {
      TL_WARN(kTarget, format("XUngrabKey failed for {}: {}", hotkey.code, error_text(display_, error)));
      return err(error_text(display_, error));
    }
    grabs_.erase(it);
    // A key held down during the ungrab must not leave an entry behind, or its release could be
    // matched to a later grab with the same id.
    for (auto p = pressed_.begin(); p != pressed_.end();) {
      if (p->second == hotkey.id())
        p = pressed_.erase(p);
      else
        ++p;
    }
    return {};
  }

 private:
  struct Grab {
    Hotkey hotkey;
    KeyCode keycode;
    unsigned mask;
  };

  // Connects on the first grab and returns at once afterwards. If opening fails, `display_` stays
  // null and the next grab tries again.
  Status ensure_open() {
    if (display_) return {};
    display_ = XOpenDisplay(nullptr);
    if (!display_) {
      const char* name = std::getenv("DISPLAY");
      return err(format("cannot open the X display {}", name ? name : "(DISPLAY is not set)"));
    }
    root_ = DefaultRootWindow(display_);
    // A restart re-executes the program in place: the grabs must not outlive it.
    int fd = ConnectionNumber(display_);
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    // A held key then repeats as presses alone, without release events between them.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display_, True, &supported);
    if (!supported) TL_WARN(kTarget, "the X server has no detectable auto-repeat: held keys may repeat");
    // Must come before the first grab mask is computed: x_mask() and lock_variants() rely on what
    // it finds.
    read_modifier_map();
    watch_ = g_unix_fd_add(ConnectionNumber(display_), G_IO_IN, &X11HotkeyGrabber::on_readable, this);
    return {};
  }

  // Which ModN masks hold Alt, Super and NumLock on this server.
  void read_modifier_map() {
    XModifierKeymap* map = XGetModifierMapping(display_);
    // The map has eight rows of max_keypermod key codes, in the order Shift, Lock, Control, Mod1
    // to Mod5; zero marks an empty slot. The row index is also the mask bit: a Super key in row 6
    // gives 1u << 6 = 64, which is Mod4Mask. The first matching row wins; `fallback` serves when
    // none matches or the map could not be read.
    auto mask_of = [&](std::initializer_list<KeySym> syms, unsigned fallback) {
      if (!map) return fallback;
      for (int mod = 3; mod < 8; ++mod) {  // Mod1 .. Mod5
        for (int k = 0; k < map->max_keypermod; ++k) {
          KeyCode code = map->modifiermap[mod * map->max_keypermod + k];
          if (!code) continue;
          for (KeySym sym : syms)
            if (XKeysymToKeycode(display_, sym) == code) return 1u << mod;
        }
      }
      return fallback;
    };
    alt_mask_ = mask_of({XK_Alt_L, XK_Alt_R, XK_Meta_L}, Mod1Mask);
    super_mask_ = mask_of({XK_Super_L, XK_Super_R}, Mod4Mask);
    numlock_mask_ = mask_of({XK_Num_Lock}, 0);
    if (map) XFreeModifiermap(map);
  }

  unsigned x_mask(uint32_t modifiers) const {
    unsigned mask = 0;
    if (modifiers & shell::kShift) mask |= ShiftMask;
    if (modifiers & shell::kControl) mask |= ControlMask;
    if (modifiers & shell::kAlt) mask |= alt_mask_;
    if (modifiers & shell::kSuper) mask |= super_mask_;
    return mask;
  }

  // The grab is repeated with CapsLock and NumLock on and off, so they do not stop it.
  std::vector<unsigned> lock_variants() const {
    // X matches a grab's modifiers exactly, lock bits included. With NumLock on Mod2 the full list
    // is 0, 2, 16 and 18; without a NumLock modifier it would only repeat the first two.
    if (!numlock_mask_) return {0, LockMask};
    return {0, LockMask, numlock_mask_, LockMask | numlock_mask_};
  }

  // Events may already sit in Xlib's queue after a sync: read them on the next loop turn.
  void schedule_drain() {
    if (drain_source_) return;
    drain_source_ = g_idle_add(
        [](gpointer self) -> gboolean {
          auto* grabber = static_cast<X11HotkeyGrabber*>(self);
          // Cleared before drain(), so that a sink that grabs a key can schedule a new turn, and
          // so that the destructor does not remove an id GLib has already retired.
          grabber->drain_source_ = 0;
          grabber->drain();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  static gboolean on_readable(gint, GIOCondition, gpointer self) {
    static_cast<X11HotkeyGrabber*>(self)->drain();
    return G_SOURCE_CONTINUE;
  }

  void drain() {
    if (!display_) return;
    // Runs until the queue is empty, because events already taken from the socket do not make it
    // readable again.
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == KeyPress) {
        // The lock bits are dropped to match the bare mask: Ctrl+Shift with NumLock on Mod2
        // arrives as 4 + 1 + 16 = 21 and becomes 5, as grab() stored it.
        const unsigned relevant = ShiftMask | ControlMask | alt_mask_ | super_mask_;
        const unsigned state = event.xkey.state & relevant;
        for (const auto& [id, grab] : grabs_) {
          if (grab.keycode != event.xkey.keycode || grab.mask != state) continue;
          // Recorded before delivery, so that an ungrab() made inside the sink clears this entry
          // too.
          pressed_[grab.keycode] = id;
          timeline::mark("hotkey press read");
          deliver(grab.hotkey, KeyState::Pressed);
          break;
        }
      } else if (event.type == KeyRelease) {
        // Releases may come with no modifier state: match them by key code.
        auto it = pressed_.find(static_cast<KeyCode>(event.xkey.keycode));
        if (it == pressed_.end()) continue;
        auto grab = grabs_.find(it->second);
        pressed_.erase(it);
        if (grab != grabs_.end()) deliver(grab->second.hotkey, KeyState::Released);
      }
    }
  }

  void deliver(const Hotkey& hotkey, KeyState state) {
    if (!sink_) return;
    // drain() is called from GLib's C code, through which an exception must not unwind. Catching
    // here also lets the loop go on to the remaining events.
    try {
      sink_(hotkey, state);
    } catch (const std::exception& e) {
      TL_ERROR(kTarget, format("hotkey handler of {} failed: {}", hotkey.canonical(), e.what()));
    } catch (...) {
      TL_ERROR(kTarget, format("hotkey handler of {} failed", hotkey.canonical()));
    }
  }

  Display* display_ = nullptr;
  Window root_ = 0;
  guint watch_ = 0;
  guint drain_source_ = 0;
  unsigned alt_mask_ = Mod1Mask;
  unsigned super_mask_ = Mod4Mask;
  unsigned numlock_mask_ = 0;
  Sink sink_;
  std::map<uint32_t, Grab> grabs_;          // by hotkey id
  std::map<KeyCode, uint32_t> pressed_;     // key code -> hotkey id of the last press
};

}  // namespace

std::shared_ptr<HotkeyGrabber> make_x11_hotkey_grabber() { return std::make_shared<X11HotkeyGrabber>(); }

std::shared_ptr<shell::HotkeyService> make_x11_hotkey_service() {
  return std::make_shared<GlobalHotkeyService>(make_x11_hotkey_grabber(), std::make_shared<GlibMainThread>());
}

}  // namespace tl::platform

#include "shell/x11/global_shortcuts.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <cstring>
#include <vector>

#include "shell/gtk/activation.hpp"
#include "shell/gtk/main_thread.hpp"

namespace quorvane::shell {

namespace {

// The keysym the key types on a US layout: the fallback when the server
// gives no key names.
KeySym us_keysym(const std::string& code) {
  const std::optional<char> key = key_character(code);
  if (!key) return NoSymbol;
  if (*key >= 'A' && *key <= 'Z') return XK_a + (*key - 'A');
  return XK_0 + (*key - '0');
}

KeyCode keycode_at(Display* display, const std::string& code) {
  const std::string name = xkb_key_name(code);
  KeyCode found = 0;
  if (XkbDescPtr xkb = XkbGetMap(display, 0, XkbUseCoreKbd)) {
    if (XkbGetNames(display, XkbKeyNamesMask, xkb) == Success && xkb->names != nullptr &&
        xkb->names->keys != nullptr) {
      for (int keycode = xkb->min_key_code; keycode <= xkb->max_key_code; ++keycode) {
        if (std::strncmp(xkb->names->keys[keycode].name, name.c_str(), XkbKeyNameLength) == 0) {
          found = static_cast<KeyCode>(keycode);
          break;
        }
      }
    }
    XkbFreeKeyboard(xkb, 0, True);
  }
  if (found == 0) found = XKeysymToKeycode(display, us_keysym(code));
  return found;
}

// The ModN mask that carries one of the keysyms, or fallback.
unsigned modifier_mask_of(Display* display, std::initializer_list<KeySym> keysyms, unsigned fallback) {
  XModifierKeymap* map = XGetModifierMapping(display);
  if (map == nullptr) return fallback;
  unsigned mask = 0;
  for (KeySym keysym : keysyms) {
    const KeyCode keycode = XKeysymToKeycode(display, keysym);
    if (keycode == 0) continue;
    for (int mod = Mod1MapIndex; mod <= Mod5MapIndex && mask == 0; ++mod) {
      for (int i = 0; i < map->max_keypermod; ++i) {
        if (map->modifiermap[mod * map->max_keypermod + i] == keycode) {
          mask = 1u << mod;
          break;
        }
      }
    }
    if (mask != 0) break;
  }
  XFreeModifiermap(map);
  return mask != 0 ? mask : fallback;
}

}  // namespace

struct GlobalShortcuts::Impl {
  struct Grab {
    Shortcut shortcut;
    KeyCode keycode;
    unsigned mask;      // the X modifier state that triggers it
    bool down = false;  // pressed and not yet released
  };

  ShortcutHandler handler;
  GdkDisplay* display = nullptr;  // set by the first registration
  Display* xdisplay = nullptr;
  ::Window root = 0;
  unsigned super_mask = Mod4Mask;
  unsigned alt_mask = Mod1Mask;
  unsigned numlock_mask = Mod2Mask;
  std::vector<Grab> grabs;

  ~Impl() {
    if (display == nullptr) return;
    gdk_window_remove_filter(nullptr, &Impl::filter, this);
    gdk_x11_display_error_trap_push(display);
    for (const Grab& grab : grabs) {
      for (unsigned state : variants(grab.mask)) XUngrabKey(xdisplay, grab.keycode, state, root);
    }
    XSync(xdisplay, False);
    gdk_x11_display_error_trap_pop_ignored(display);
  }

  // The grab is made once per state of the lock keys, so Caps Lock and
  // Num Lock do not swallow the shortcut.
  std::vector<unsigned> variants(unsigned mask) const {
    return {mask, mask | LockMask, mask | numlock_mask, mask | LockMask | numlock_mask};
  }

  unsigned x_mask(unsigned modifiers) const {
    unsigned mask = 0;
    if ((modifiers & Shortcut::Shift) != 0) mask |= ShiftMask;
    if ((modifiers & Shortcut::Control) != 0) mask |= ControlMask;
    if ((modifiers & Shortcut::Alt) != 0) mask |= alt_mask;
    if ((modifiers & Shortcut::Super) != 0) mask |= super_mask;
    return mask;
  }

  Result<void> connect() {
    if (display != nullptr) return {};
    GdkDisplay* gdk_display = gdk_display_get_default();
    if (gdk_display == nullptr) return Error{"there is no display"};
    if (!GDK_IS_X11_DISPLAY(gdk_display)) return Error{"global shortcuts need an X11 session"};
    display = gdk_display;
    xdisplay = GDK_DISPLAY_XDISPLAY(gdk_display);
    root = DefaultRootWindow(xdisplay);
    super_mask = modifier_mask_of(xdisplay, {XK_Super_L, XK_Super_R}, Mod4Mask);
    alt_mask = modifier_mask_of(xdisplay, {XK_Alt_L, XK_Alt_R, XK_Meta_L}, Mod1Mask);
    numlock_mask = modifier_mask_of(xdisplay, {XK_Num_Lock}, Mod2Mask);
    gdk_window_add_filter(nullptr, &Impl::filter, this);
    return {};
  }

  Result<void> add(const Shortcut& shortcut) {
    if (Result<void> checked = check_shortcut(shortcut); !checked) return checked;
    const std::string text = shortcut_text(shortcut);
    for (const Grab& grab : grabs) {
      if (grab.shortcut == shortcut) return Error{"the key combination " + text + " is registered already"};
    }
    if (Result<void> connected = connect(); !connected) return connected;

    const KeyCode keycode = keycode_at(xdisplay, shortcut.code);
    if (keycode == 0) return Error{"this keyboard has no key " + shortcut.code};
    const unsigned mask = x_mask(shortcut.modifiers);

    gdk_x11_display_error_trap_push(display);
    for (unsigned state : variants(mask)) {
      XGrabKey(xdisplay, keycode, state, root, False, GrabModeAsync, GrabModeAsync);
    }
    XSync(xdisplay, False);
    const int error = gdk_x11_display_error_trap_pop(display);
    if (error != Success) {
      // Give back the variants that did go through.
      gdk_x11_display_error_trap_push(display);
      for (unsigned state : variants(mask)) XUngrabKey(xdisplay, keycode, state, root);
      XSync(xdisplay, False);
      gdk_x11_display_error_trap_pop_ignored(display);
      if (error == BadAccess) return Error{"the key combination " + text + " is taken by another program"};
      return Error{"could not grab " + text + " (X error " + std::to_string(error) + ")"};
    }
    grabs.push_back({shortcut, keycode, mask});
    return {};
  }

  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const auto* event = static_cast<XEvent*>(native);
    if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
    if (event->xkey.window != self->root) return GDK_FILTER_CONTINUE;

    const unsigned modifiers = ShiftMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;
    const unsigned state = event->xkey.state & modifiers & ~self->numlock_mask;
    for (Grab& grab : self->grabs) {
      if (grab.keycode != event->xkey.keycode) continue;
      ShortcutState what;
      if (event->type == KeyPress) {
        if (state != grab.mask) continue;
        // Auto-repeat while held gives more presses: one press, one event.
        if (grab.down) return GDK_FILTER_REMOVE;
        grab.down = true;
        what = ShortcutState::Pressed;
      } else {
        // The modifiers may come up first, so a release is matched by its key.
        if (!grab.down) continue;
        grab.down = false;
        what = ShortcutState::Released;
      }
      // The handler may register more shortcuts: hand it a copy.
      const Shortcut shortcut = grab.shortcut;
      // A window the handler brings forward does so as this key press.
      ActivationScope activation({static_cast<uint32_t>(event->xkey.time), ""});
      if (self->handler) self->handler(shortcut, what);
      return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
  }
};

GlobalShortcuts::GlobalShortcuts(ShortcutHandler handler) : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
}

GlobalShortcuts::~GlobalShortcuts() = default;

Result<void> GlobalShortcuts::register_shortcut(const Shortcut& shortcut) {
  return run_on_main([this, shortcut] { return impl_->add(shortcut); });
}

}  // namespace quorvane::shell

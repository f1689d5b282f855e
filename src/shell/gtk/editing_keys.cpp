#include "shell/gtk/editing_keys.hpp"

#include <gdk/gdkkeysyms.h>
#include <webkit2/webkit2.h>

namespace quorvane::shell {

bool is_editing_key(unsigned keyval, unsigned state) {
  const unsigned modifiers = state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK |
                                      GDK_HYPER_MASK | GDK_META_MASK);
  switch (gdk_keyval_to_lower(keyval)) {
    case GDK_KEY_z:
      return modifiers == GDK_CONTROL_MASK || modifiers == (GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    case GDK_KEY_a:
    case GDK_KEY_x:
    case GDK_KEY_c:
    case GDK_KEY_v:
      return modifiers == GDK_CONTROL_MASK;
    default:
      return false;
  }
}

bool give_editing_key_to_page(GtkWindow* window, GdkEventKey* event) {
  if (window == nullptr || !is_editing_key(event->keyval, event->state)) return false;
  GtkWidget* focus = gtk_window_get_focus(window);
  if (focus == nullptr || !WEBKIT_IS_WEB_VIEW(focus)) return false;
  // A key the engine gives back comes through here again; the view then
  // declines it and it goes on to the accelerators.
  return gtk_window_propagate_key_event(window, event) != FALSE;
}

}  // namespace quorvane::shell

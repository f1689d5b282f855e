#pragma once
// The editing shortcuts belong to the page first, as in a browser: a text
// field undoes, selects, cuts, copies and pastes by itself, and a web app
// with an editor of its own sees the keys it handles. The menu's Edit items
// only get what the page leaves.

typedef struct _GtkWindow GtkWindow;
typedef struct _GdkEventKey GdkEventKey;

namespace quorvane::shell {

// Ctrl+Z, Ctrl+Shift+Z, Ctrl+A, Ctrl+X, Ctrl+C and Ctrl+V, whatever the lock
// keys; keyval and state as in a GDK key event.
bool is_editing_key(unsigned keyval, unsigned state);

// Hands an editing key to the focused web view before the window's
// accelerators see it; true when the view took it. The engine gives back
// what the page did not handle, and that then reaches the accelerators.
bool give_editing_key_to_page(GtkWindow* window, GdkEventKey* event);

}  // namespace quorvane::shell

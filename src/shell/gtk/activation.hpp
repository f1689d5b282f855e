#pragma once
// Bringing a window forward in answer to the user. Window managers that guard
// against focus stealing raise and focus a window only when the request
// carries proof of a recent user action: the X time of the event that
// triggered it, or the token the launcher passed along. Whoever handles such
// an action (a key grab, a tray click, a second launch, a notification click)
// opens an ActivationScope with what it knows; windows presented inside the
// scope use it.
#include <cstdint>
#include <string>
#include <string_view>

// Named, not included: the scope and the pure helpers need no toolkit.
typedef struct _GtkWindow GtkWindow;
typedef struct _GVariant GVariant;

namespace quorvane::shell {

struct Activation {
  uint32_t x_time = 0;  // X server time of the triggering event; 0 when unknown
  std::string token;    // startup-notification id or xdg-activation token; may be empty
};

// Marks the user action being handled on the event loop while it lives.
// Scopes nest; the innermost one counts.
class ActivationScope {
 public:
  explicit ActivationScope(Activation activation);
  ~ActivationScope();
  ActivationScope(const ActivationScope&) = delete;
  ActivationScope& operator=(const ActivationScope&) = delete;

 private:
  Activation activation_;
  const Activation* outer_;
};

// The activation of the user action being handled, or null outside any scope.
const Activation* current_activation();

// What a later launch passed along in its platform data: the activation
// token (Wayland) or the startup-notification id (X11).
Activation activation_from_platform_data(GVariant* platform_data);

// The X time a startup-notification id carries ("..._TIME<n>"), or 0.
uint32_t startup_id_time(std::string_view startup_id);

// Shows the window and gives it the focus: inside an ActivationScope with its
// event time or token (on X11 the server's current time when it has
// neither), otherwise with the time of the event GTK is handling.
void present_window(GtkWindow* window);

}  // namespace quorvane::shell

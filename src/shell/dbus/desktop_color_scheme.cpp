#include "shell/dbus/desktop_color_scheme.hpp"

#include <gtk/gtk.h>

#include <optional>

#include "lib/color_scheme.hpp"
#include "shell/dbus/session_bus.hpp"

namespace quorvane::shell {

namespace {

constexpr const char* SETTINGS_INTERFACE = "org.freedesktop.portal.Settings";
constexpr const char* APPEARANCE = "org.freedesktop.appearance";
constexpr const char* COLOR_SCHEME = "color-scheme";
constexpr const char* GNOME_INTERFACE = "org.gnome.desktop.interface";
// The first window waits this long at most for a running portal's answer.
constexpr int PORTAL_TIMEOUT_MS = 1000;

bool prefers_dark_now() {
  GtkSettings* settings = gtk_settings_get_default();
  gboolean current = FALSE;
  if (settings != nullptr) g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
  return current != FALSE;
}

// The color-scheme value, under as many variant layers as the portal puts
// around it (older portals answer Read with one more); nothing when it is
// not a uint32.
std::optional<uint32_t> color_scheme_value(GVariant* value) {
  GVariant* inner = g_variant_ref(value);
  for (int depth = 0; depth < 4 && g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT); ++depth) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  std::optional<uint32_t> out;
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) out = g_variant_get_uint32(inner);
  g_variant_unref(inner);
  return out;
}

// Asks the portal for the color scheme; never starts a portal that is not
// running.
void read_color_scheme(GDBusConnection* bus, int timeout_ms, GCancellable* cancel, GAsyncReadyCallback done,
                       gpointer data) {
  g_dbus_connection_call(bus, PORTAL_NAME, PORTAL_PATH, SETTINGS_INTERFACE, "Read",
                         g_variant_new("(ss)", APPEARANCE, COLOR_SCHEME), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms, cancel, done, data);
}

// The portal's answer to Read, asked before GTK loads its theme (which takes
// longer than the portal takes to answer) and awaited after it.
class PendingRead {
 public:
  explicit PendingRead(GDBusConnection* bus) : context_(g_main_context_new()) {
    // The answer is delivered on a context of its own, so waiting for it
    // dispatches nothing else of the application's.
    g_main_context_push_thread_default(context_);
    read_color_scheme(bus, PORTAL_TIMEOUT_MS, nullptr, &PendingRead::on_answer, this);
    g_main_context_pop_thread_default(context_);
  }
  ~PendingRead() { g_main_context_unref(context_); }
  PendingRead(const PendingRead&) = delete;
  PendingRead& operator=(const PendingRead&) = delete;

  // The reply (owned by the caller), or null when there is none. The call's
  // own timeout bounds the wait.
  GVariant* wait() {
    while (!answered_) g_main_context_iteration(context_, TRUE);
    return reply_;
  }

 private:
  static void on_answer(GObject* source, GAsyncResult* result, gpointer self) {
    auto* read = static_cast<PendingRead*>(self);
    read->reply_ = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    read->answered_ = true;
  }

  GMainContext* context_;
  GVariant* reply_ = nullptr;
  bool answered_ = false;
};

}  // namespace

DesktopColorScheme::DesktopColorScheme() {
  bus_ = session_bus_or_null();
  std::optional<PendingRead> read;
  if (bus_ != nullptr) {
    // Subscribed before reading, so a change in between is not lost.
    subscription_ = g_dbus_connection_signal_subscribe(
        bus_, PORTAL_NAME, SETTINGS_INTERFACE, "SettingChanged", PORTAL_PATH, APPEARANCE,
        G_DBUS_SIGNAL_FLAGS_NONE, &DesktopColorScheme::on_setting_changed, this, nullptr);
    // A portal that is not running yet is not started for this: starting it
    // can take seconds, and the first window waits for the answer. GNOME's
    // settings stand in until it appears.
    read.emplace(bus_);
  }
  own_choice_ = prefers_dark_now();
  if (read) {
    take_portal_reply(read->wait());
    watch_ = g_bus_watch_name_on_connection(bus_, PORTAL_NAME, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                            &DesktopColorScheme::on_portal_appeared, nullptr, this, nullptr);
  }
  if (!portal_answers_) follow_gnome();
}

DesktopColorScheme::~DesktopColorScheme() {
  g_cancellable_cancel(cancel_);
  g_object_unref(cancel_);
  if (watch_ != 0) g_bus_unwatch_name(watch_);
  if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
  if (gnome_ != nullptr) {
    g_signal_handlers_disconnect_by_data(gnome_, this);
    g_object_unref(gnome_);
  }
}

// A portal that starts later (or again) is asked once it is there; from its
// first answer on it decides.
void DesktopColorScheme::on_portal_appeared(GDBusConnection* bus, const gchar* /*name*/,
                                            const gchar* /*owner*/, gpointer data) {
  auto* self = static_cast<DesktopColorScheme*>(data);
  read_color_scheme(
      bus, -1, self->cancel_,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        // Cancelled: the object is gone.
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
          g_error_free(error);
          return;
        }
        g_clear_error(&error);
        static_cast<DesktopColorScheme*>(data)->take_portal_reply(reply);
      },
      self);
}

// Applies the portal's answer to Read; nothing without one (no portal, or
// one whose back end knows no appearance).
void DesktopColorScheme::take_portal_reply(GVariant* reply) {
  if (reply == nullptr) return;
  GVariant* boxed = g_variant_get_child_value(reply, 0);
  const std::optional<uint32_t> value = color_scheme_value(boxed);
  g_variant_unref(boxed);
  g_variant_unref(reply);
  if (!value) return;
  portal_answers_ = true;
  apply(color_scheme_from_portal(*value));
}

void DesktopColorScheme::on_setting_changed(GDBusConnection* /*bus*/, const gchar* /*sender*/,
                                            const gchar* /*path*/, const gchar* /*interface*/,
                                            const gchar* /*signal*/, GVariant* parameters, gpointer self) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar* name_space = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
  if (g_strcmp0(name_space, APPEARANCE) == 0 && g_strcmp0(key, COLOR_SCHEME) == 0) {
    if (std::optional<uint32_t> scheme = color_scheme_value(value)) {
      static_cast<DesktopColorScheme*>(self)->portal_answers_ = true;
      static_cast<DesktopColorScheme*>(self)->apply(color_scheme_from_portal(*scheme));
    }
  }
  g_variant_unref(value);
}

void DesktopColorScheme::follow_gnome() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, GNOME_INTERFACE, TRUE);
  if (schema == nullptr) return;
  const bool usable = g_settings_schema_has_key(schema, "gtk-theme");
  gnome_has_color_scheme_ = g_settings_schema_has_key(schema, COLOR_SCHEME);
  g_settings_schema_unref(schema);
  if (!usable) return;
  gnome_ = g_settings_new(GNOME_INTERFACE);
  g_signal_connect(gnome_, "changed", G_CALLBACK(&DesktopColorScheme::on_gnome_changed), this);
  apply_gnome();
}

void DesktopColorScheme::on_gnome_changed(GSettings* /*settings*/, const gchar* key, gpointer self) {
  auto* scheme = static_cast<DesktopColorScheme*>(self);
  if (scheme->portal_answers_) return;
  if (g_strcmp0(key, COLOR_SCHEME) == 0 || g_strcmp0(key, "gtk-theme") == 0) scheme->apply_gnome();
}

void DesktopColorScheme::apply_gnome() {
  gchar* scheme = gnome_has_color_scheme_ ? g_settings_get_string(gnome_, COLOR_SCHEME) : g_strdup("");
  gchar* theme = g_settings_get_string(gnome_, "gtk-theme");
  apply(color_scheme_from_gnome(scheme, theme));
  g_free(scheme);
  g_free(theme);
}

// Without a preference the choice the user made for GTK (settings.ini,
// XSETTINGS) stands. Only a change of preference is applied: a source that
// repeats it (a portal that starts later) does not undo what others set.
void DesktopColorScheme::apply(ColorScheme scheme) {
  if (scheme == applied_) return;
  applied_ = scheme;
  const bool dark = scheme == ColorScheme::NoPreference ? own_choice_ : scheme == ColorScheme::Dark;
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr || prefers_dark_now() == dark) return;
  g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

}  // namespace quorvane::shell

/*
 * Binds global shortcuts through the desktop portal's GlobalShortcuts interface. register_shortcut
 * hands each shortcut to Impl::add, which binds at once if the portal is known to offer the
 * interface; otherwise it queues the shortcut and has the first queued one probe the interface's
 * version. A good answer subscribes to Activated and Deactivated and binds every queued shortcut.
 * Binding is a chain of request objects: CreateSession, then BindShortcuts in the new session,
 * each answered by a Response that await hears. Every asynchronous callback holds a weak_ptr to
 * Impl, so answers that arrive after the object is gone are dropped.
 */
#include "shell/dbus/portal_global_shortcuts.hpp"

#include <gio/gio.h>

#include <optional>
#include <utility>
#include <vector>

#include "lib/log.hpp"
#include "shell/dbus/session_bus.hpp"

namespace quorvane::shell {

namespace {

constexpr const char* SHORTCUTS_INTERFACE = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* REQUEST_INTERFACE = "org.freedesktop.portal.Request";
constexpr const char* SESSION_INTERFACE = "org.freedesktop.portal.Session";
// A portal started on demand takes seconds (its backends start with it);
// the desktop's own is running already and answers at once.
constexpr int PROBE_TIMEOUT_MS = 8000;

// The portal's refusal of the interface, in words for the log.
std::string probe_failure(GError* error) {
  // A probe that outlasts PROBE_TIMEOUT_MS ends in G_IO_ERROR_TIMED_OUT.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) return "the desktop portal did not answer";
  // Errors that carry no remote D-Bus name leave name empty and fall through to the last message.
  gchar* remote = g_dbus_error_get_remote_error(error);
  const std::string name = remote != nullptr ? remote : "";
  g_free(remote);
  if (name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
      name == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
      name == "org.freedesktop.DBus.Error.Spawn.ChildExited" ||
      name == "org.freedesktop.DBus.Error.Spawn.Failed")
    return "there is no desktop portal";
  return "the desktop portal offers no global shortcuts";
}

// Empty when the key is absent or its value is neither a string nor an object path; both types
// read with g_variant_get_string.
std::string read_string(GVariant* dict, const char* key) {
  std::string out;
  if (GVariant* value = g_variant_lookup_value(dict, key, nullptr)) {
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
        g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
      out = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
  }
  return out;
}

}  // namespace

// Modifiers go in the fixed order CTRL, ALT, LOGO, SHIFT, whatever order the bits were set in:
// Control and Shift on the key K give "CTRL+SHIFT+k". The result is empty when key_character
// yields nothing for the code.
std::string portal_trigger(const Shortcut& shortcut) {
  const std::optional<char> key = key_character(shortcut.code);
  if (!key) return "";
  std::string trigger;
  for (auto [bit, name] : {std::pair{Shortcut::Control, "CTRL"}, std::pair{Shortcut::Alt, "ALT"},
                           std::pair{Shortcut::Super, "LOGO"}, std::pair{Shortcut::Shift, "SHIFT"}}) {
    if ((shortcut.modifiers & bit) != 0) trigger += std::string(name) + "+";
  }
  // Key names are XKB keysyms: the lower-case letter, the digit.
  return trigger + static_cast<char>(g_ascii_tolower(*key));
}

// Held by shared_ptr so that callbacks can hold a weak_ptr and find out whether it still exists.
struct PortalGlobalShortcuts::Impl : std::enable_shared_from_this<Impl> {
  // One session per shortcut: the portal binds a session's shortcuts once.
  struct Binding {
    Shortcut shortcut;
    std::string id;       // our name for it towards the portal
    std::string session;  // the session handle, once created
  };

  // A Response awaited on a request object.
  using ResponseStep = void (Impl::*)(Binding&, guint32 code, GVariant* results);
  struct Awaited {
    std::weak_ptr<Impl> impl;
    // Points into bindings; entries are never removed there, so the pointer stays valid while the
    // Impl that the weak_ptr checks is alive.
    Binding* binding;
    ResponseStep step;
    // Filled in after subscribing, as the id is only known then; the handler needs it to
    // unsubscribe itself.
    guint subscription = 0;
  };

  // A registration waiting for the portal to say whether it offers the interface.
  struct Waiting {
    Shortcut shortcut;
    ShortcutRegistered done;
  };

  PortalShortcutHandler handler;
  std::string description;
  GDBusConnection* bus = nullptr;
  bool offered = false;          // the portal has the interface
  std::vector<Waiting> waiting;  // while the portal is being asked
  // Counter behind next_token, giving quorvane_1, quorvane_2 and so on, unique within this object.
  // Each binding takes three: one for CreateSession's request, one for the session, one for
  // BindShortcuts' request.
  unsigned tokens = 0;
  std::vector<std::unique_ptr<Binding>> bindings;
  // Registered with a raw pointer to this Impl as user data, so they must be unsubscribed in the
  // destructor before it is freed.
  std::vector<guint> subscriptions;  // Activated and Deactivated, for every binding

  // Session Close calls are sent without waiting for a reply. Bindings whose session was never
  // created, or was rejected and cleared, have nothing to close.
  ~Impl() {
    if (bus == nullptr) return;
    for (guint id : subscriptions) g_dbus_connection_signal_unsubscribe(bus, id);
    for (auto& binding : bindings) {
      if (!binding->session.empty()) {
        g_dbus_connection_call(bus, PORTAL_NAME, binding->session.c_str(), SESSION_INTERFACE, "Close",
                               nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
      }
    }
  }

  void fail(const Binding& binding, const std::string& why) {
    log_failure("could not bind " + shortcut_text(binding.shortcut) + " through the desktop portal", why);
  }

  // Reads the interface's version: an answer means the portal offers it.
  void ask_portal() {
    if (bus == nullptr) bus = session_bus_or_null();
    // Without a bus every waiting registration is answered with this error right away.
    if (bus == nullptr) return portal_answered(Error{"there is no session bus"});
    g_dbus_connection_call(
        bus, PORTAL_NAME, PORTAL_PATH, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", SHORTCUTS_INTERFACE, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        PROBE_TIMEOUT_MS, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          // The heap-allocated weak_ptr belongs to this callback and is freed when it returns.
          std::unique_ptr<std::weak_ptr<Impl>> owner(static_cast<std::weak_ptr<Impl>*>(data));
          GError* error = nullptr;
          GVariant* version = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          Result<void> answer;
          if (version != nullptr) {
            g_variant_unref(version);
          } else {
            answer = Error{probe_failure(error)};
            g_error_free(error);
          }
          if (auto impl = owner->lock()) impl->portal_answered(answer);
        },
        new std::weak_ptr<Impl>(weak_from_this()));
  }

  // A refusal leaves `offered` false: a later registration asks again.
  void portal_answered(const Result<void>& answer) {
    // Swapped out before any done runs, so a callback that registers again starts a fresh waiting
    // list and, after a refusal, a fresh probe.
    std::vector<Waiting> answered;
    answered.swap(waiting);
    if (!answer) {
      for (Waiting& each : answered) each.done(answer);
      return;
    }
    // Set only here, and later registrations skip the probe once it is true, so the two signal
    // subscriptions are made a single time.
    offered = true;
    // The session is the signals' first argument, an object path: an arg0
    // match rule only matches strings, so the handler picks the binding.
    for (const char* signal : {"Activated", "Deactivated"}) {
      subscriptions.push_back(g_dbus_connection_signal_subscribe(
          bus, PORTAL_NAME, SHORTCUTS_INTERFACE, signal, PORTAL_PATH, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
          &Impl::on_activation, this, nullptr));
    }
    // Each queued shortcut's done reports success once its binding has started; later portal
    // refusals are only logged through fail.
    for (Waiting& each : answered) {
      bind(each.shortcut);
      each.done({});
    }
  }

  // The request object the portal will create for handle_token.
  std::string request_path(const std::string& token) const {
    // A unique name ":1.42" becomes "1_42", giving PORTAL_PATH + "/request/1_42/quorvane_3" for
    // token quorvane_3.
    std::string sender = g_dbus_connection_get_unique_name(bus);
    if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
    for (char& c : sender) {
      if (c == '.') c = '_';
    }
    return std::string(PORTAL_PATH) + "/request/" + sender + "/" + token;
  }

  std::string next_token() { return "quorvane_" + std::to_string(++tokens); }

  // Listens for the Response on the request path before the call is made,
  // so that a quick answer is not missed.
  void await(Binding& binding, const std::string& path, ResponseStep step) {
    // Owned by the subscription: the destroy notify deletes it when the subscription ends.
    auto* awaited = new Awaited{weak_from_this(), &binding, step};
    awaited->subscription = g_dbus_connection_signal_subscribe(
        bus, PORTAL_NAME, REQUEST_INTERFACE, "Response", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection* connection, const gchar*, const gchar*, const gchar*, const gchar*,
           GVariant* parameters, gpointer data) {
          auto* awaited = static_cast<Awaited*>(data);
          // Copied first because the unsubscribe on the next line deletes awaited; unsubscribing
          // also means only the first Response is handled.
          const Awaited copy = *awaited;
          g_dbus_connection_signal_unsubscribe(connection, copy.subscription);  // frees awaited
          auto impl = copy.impl.lock();
          // If Impl is gone or the signal has another shape, nothing is done.
          if (!impl || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
          guint32 code = 0;
          GVariant* results = nullptr;
          g_variant_get(parameters, "(u@a{sv})", &code, &results);
          ((*impl).*copy.step)(*copy.binding, code, results);
          g_variant_unref(results);
        },
        awaited, [](gpointer data) { delete static_cast<Awaited*>(data); });
  }

  // Calls a portal method that answers through a request object.
  void call(Binding& binding, const char* method, GVariant* parameters) {
    struct Call {
      std::weak_ptr<Impl> impl;
      Binding* binding;
    };
    g_dbus_connection_call(
        bus, PORTAL_NAME, PORTAL_PATH, SHORTCUTS_INTERFACE, method, parameters, G_VARIANT_TYPE("(o)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Call> call(static_cast<Call*>(data));
          GError* error = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (reply != nullptr) {
            g_variant_unref(reply);
            return;
          }
          // Only method-call errors are reported here; a successful reply carries only the request
          // path, and the real answer comes as Response.
          if (auto impl = call->impl.lock()) impl->fail(*call->binding, error->message);
          g_error_free(error);
        },
        new Call{weak_from_this(), &binding});
  }

  bool registered(const Shortcut& shortcut) const {
    for (const auto& binding : bindings) {
      if (binding->shortcut == shortcut) return true;
    }
    for (const Waiting& each : waiting) {
      if (each.shortcut == shortcut) return true;
    }
    return false;
  }

  void add(const Shortcut& shortcut, ShortcutRegistered done) {
    if (!done) done = [](const Result<void>&) {};
    // A shortcut that check_shortcut rejects is answered with that error and never reaches the
    // portal.
    if (Result<void> checked = check_shortcut(shortcut); !checked) return done(checked);
    if (registered(shortcut))
      return done(Error{"the key combination " + shortcut_text(shortcut) + " is registered already"});
    if (offered) {
      bind(shortcut);
      return done({});
    }
    waiting.push_back({shortcut, std::move(done)});
    // Later registrations made while the probe runs join the queue and are answered by the same
    // reply.
    if (waiting.size() == 1) ask_portal();  // the first to wait asks; the others wait with it
  }

  // Creates a session for the shortcut and binds it there, both answered
  // through request objects.
  void bind(const Shortcut& shortcut) {
    // Stored in bindings before await takes its address; the unique_ptr keeps that address stable
    // as the vector grows.
    auto& binding =
        *bindings.emplace_back(std::make_unique<Binding>(Binding{shortcut, shortcut_text(shortcut), ""}));
    const std::string token = next_token();
    // Subscribed before the call, since the portal's Response can follow the method reply at once.
    await(binding, request_path(token), &Impl::session_created);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token",
                          g_variant_new_string(next_token().c_str()));
    call(binding, "CreateSession", g_variant_new("(a{sv})", &options));
  }

  void session_created(Binding& binding, guint32 code, GVariant* results) {
    // Any non-zero response ends the chain; the binding stays with an empty session.
    if (code != 0) return fail(binding, "it refused a session (response " + std::to_string(code) + ")");
    binding.session = read_string(results, "session_handle");
    // Cleared when the handle is not a valid object path, so the destructor does not send Close to
    // it.
    if (!g_variant_is_object_path(binding.session.c_str())) {
      binding.session.clear();
      return fail(binding, "it gave no session");
    }
    const std::string token = next_token();
    await(binding, request_path(token), &Impl::bound);
    GVariantBuilder info;
    g_variant_builder_init(&info, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&info, "{sv}", "description",
                          g_variant_new_string(valid_utf8(description).c_str()));
    g_variant_builder_add(&info, "{sv}", "preferred_trigger",
                          g_variant_new_string(portal_trigger(binding.shortcut).c_str()));
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    g_variant_builder_add(&shortcuts, "(sa{sv})", binding.id.c_str(), &info);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    // Arguments: the session, the one-entry shortcut list, an empty parent window, and the options
    // carrying the request token.
    call(binding, "BindShortcuts",
         g_variant_new("(oa(sa{sv})sa{sv})", binding.session.c_str(), &shortcuts, "", &options));
  }

  void bound(Binding& binding, guint32 code, GVariant* results) {
    // Response code 1 is logged as the user declining; any other non-zero code is logged with its
    // number.
    if (code == 1) return fail(binding, "the user declined it");
    if (code != 0) return fail(binding, "it refused the shortcut (response " + std::to_string(code) + ")");
    bool listed = false;
    // Success alone is not enough: the binding counts as bound only if the returned shortcuts list
    // names its id.
    if (GVariant* shortcuts = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"))) {
      GVariantIter iter;
      g_variant_iter_init(&iter, shortcuts);
      const gchar* id = nullptr;
      GVariant* properties = nullptr;
      while (g_variant_iter_loop(&iter, "(&s@a{sv})", &id, &properties)) {
        if (binding.id == id) listed = true;
      }
      g_variant_unref(shortcuts);
    }
    if (!listed) fail(binding, "the shortcut was left unbound");
  }

  static void on_activation(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                            GVariant* parameters, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Signals of any other shape are ignored.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
    const gchar* session = nullptr;
    const gchar* id = nullptr;
    guint64 timestamp = 0;
    GVariant* options = nullptr;
    g_variant_get(parameters, "(&o&st@a{sv})", &session, &id, &timestamp, &options);
    const std::string token = read_string(options, "activation_token");
    g_variant_unref(options);
    for (const auto& binding : self->bindings) {
      // One subscription covers every session, so both the session and the id must match this
      // binding.
      if (binding->session != session || binding->id != id) continue;
      const ShortcutState state =
          g_strcmp0(signal, "Activated") == 0 ? ShortcutState::Pressed : ShortcutState::Released;
      // The handler may register more shortcuts: hand it a copy.
      const Shortcut shortcut = binding->shortcut;
      if (self->handler) self->handler(shortcut, state, token);
      return;
    }
  }
};

// Nothing is sent to the portal here; the first register_shortcut starts the probe.
PortalGlobalShortcuts::PortalGlobalShortcuts(PortalShortcutHandler handler, std::string description)
    : impl_(std::make_shared<Impl>()) {
  impl_->handler = std::move(handler);
  impl_->description = std::move(description);
}

PortalGlobalShortcuts::~PortalGlobalShortcuts() = default;

void PortalGlobalShortcuts::register_shortcut(const Shortcut& shortcut, ShortcutRegistered done) {
  impl_->add(shortcut, std::move(done));
}

}  // namespace quorvane::shell

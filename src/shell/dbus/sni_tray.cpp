/*
 * Publishes the tray icon as a StatusNotifierItem on the session bus, with its menu served by a
 * dbusmenu server. create checks the menu's command ids, decodes the PNG icons into ARGB pixmaps,
 * builds the menu tree and exports the item object. It then polls until the menu answers on the
 * bus, and only after that owns the well-known name. Gaining or losing that name starts watching
 * for the StatusNotifierWatcher, and each time a watcher appears the item registers with it. The
 * shared Impl is kept alive by the bus callbacks that hold references to it. Title and tooltip sit
 * under a mutex and may be set from any thread, while every other piece of state is touched only
 * on the main context, which invoke marshals work onto.
 */
#include "shell/dbus/sni_tray.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "lib/accelerator.hpp"
#include "lib/log.hpp"
#include "shell/dbus/session_bus.hpp"

namespace quorvane::shell {

// ---- pure helpers ----------------------------------------------------------

namespace sni {

std::optional<std::vector<std::string>> shortcut_keys(std::string_view accelerator) {
  std::optional<Accelerator> parsed = parse_accelerator(accelerator);
  if (!parsed) return std::nullopt;
  // Hosts show modifiers in the order given; keep one canonical order.
  std::vector<std::string> keys;
  // The output order is fixed as Control, Alt, Shift, Super, whatever order the text used. For
  // example, "Shift+Ctrl+S" yields {"Control", "Shift", key}, with the key exactly as
  // parse_accelerator returns it, always last.
  for (auto [bit, name] : {std::pair{Accelerator::Control, "Control"}, std::pair{Accelerator::Alt, "Alt"},
                           std::pair{Accelerator::Shift, "Shift"}, std::pair{Accelerator::Super, "Super"}}) {
    if ((parsed->modifiers & bit) != 0) keys.emplace_back(name);
  }
  keys.push_back(parsed->key);
  return keys;
}

// Each underscore is doubled so the host shows it literally instead of taking it as a mnemonic:
// "Save_As" becomes "Save__As".
std::string menu_label(std::string_view label) {
  std::string out;
  out.reserve(label.size());
  for (char c : label) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

std::vector<uint8_t> argb32_from_rgba(const uint8_t* pixels, int width, int height, int rowstride,
                                      int channels) {
  // Rejected input yields an empty vector, which decode_icon_png treats as failure. Each row must
  // hold at least width*channels bytes; for example, a 16-pixel RGBA row needs a rowstride of 64
  // or more.
  if (pixels == nullptr || width <= 0 || height <= 0 || (channels != 3 && channels != 4) ||
      rowstride < width * channels) {
    return {};
  }
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  for (int y = 0; y < height; ++y) {
    // Offsets are computed in size_t so the row and pixel products are not done in int.
    const uint8_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(rowstride);
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = row + static_cast<size_t>(x) * static_cast<size_t>(channels);
      // The bytes are written as A, R, G, B. An RGBA pixel (10,20,30,128) becomes 128,10,20,30,
      // and an RGB pixel gets alpha 0xff.
      out.push_back(channels == 4 ? p[3] : 0xff);
      out.push_back(p[0]);
      out.push_back(p[1]);
      out.push_back(p[2]);
    }
  }
  return out;
}

std::optional<IconPixmap> decode_icon_png(std::string_view png) {
  // Tray hosts draw at panel size; anything much larger only bloats messages.
  constexpr int MAX_SIDE = 1024;
  if (png.empty()) return std::nullopt;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* error = nullptr;
  // The whole buffer is fed in one write.
  const bool written =
      gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), &error);
  // close is always called. The error is passed only when the write succeeded, because after a
  // failed write error is already set and must not be filled again.
  const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
  g_clear_error(&error);
  std::optional<IconPixmap> result;
  // The pixbuf belongs to the loader and is not unreffed here; it is only read before the loader
  // is released below.
  GdkPixbuf* pixbuf = (written && closed) ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // Only 8-bit RGB pixbufs are accepted, because argb32_from_rgba reads one byte per channel.
  if (pixbuf != nullptr && gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB &&
      gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    // An image larger than MAX_SIDE on either side is dropped outright, not scaled down.
    if (width <= MAX_SIDE && height <= MAX_SIDE) {
      auto argb = argb32_from_rgba(gdk_pixbuf_read_pixels(pixbuf), width, height,
                                   gdk_pixbuf_get_rowstride(pixbuf), gdk_pixbuf_get_n_channels(pixbuf));
      if (!argb.empty()) result = IconPixmap{width, height, std::move(argb)};
    }
  }
  // Releasing the loader also drops its pixbuf; result already holds its own copy of the pixels.
  g_object_unref(loader);
  return result;
}

}  // namespace sni

// ---- the item ----------------------------------------------------------------

namespace {

constexpr const char* ITEM_INTERFACE = "org.kde.StatusNotifierItem";
constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";
constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";
constexpr const char* WATCHER_INTERFACE = "org.kde.StatusNotifierWatcher";

// The properties, methods and signals declared here are the ones answered by Impl::property and
// Impl::method_call.
constexpr const char* ITEM_XML = R"(
<node>
  <interface name='org.kde.StatusNotifierItem'>
    <property name='Category' type='s' access='read'/>
    <property name='Id' type='s' access='read'/>
    <property name='Title' type='s' access='read'/>
    <property name='Status' type='s' access='read'/>
    <property name='WindowId' type='i' access='read'/>
    <property name='IconThemePath' type='s' access='read'/>
    <property name='IconName' type='s' access='read'/>
    <property name='IconPixmap' type='a(iiay)' access='read'/>
    <property name='OverlayIconName' type='s' access='read'/>
    <property name='OverlayIconPixmap' type='a(iiay)' access='read'/>
    <property name='AttentionIconName' type='s' access='read'/>
    <property name='AttentionIconPixmap' type='a(iiay)' access='read'/>
    <property name='AttentionMovieName' type='s' access='read'/>
    <property name='ToolTip' type='(sa(iiay)ss)' access='read'/>
    <property name='ItemIsMenu' type='b' access='read'/>
    <property name='Menu' type='o' access='read'/>
    <property name='XAyatanaLabel' type='s' access='read'/>
    <property name='XAyatanaLabelGuide' type='s' access='read'/>
    <property name='XAyatanaOrderingIndex' type='u' access='read'/>
    <method name='ContextMenu'>
      <arg name='x' type='i' direction='in'/>
      <arg name='y' type='i' direction='in'/>
    </method>
    <method name='Activate'>
      <arg name='x' type='i' direction='in'/>
      <arg name='y' type='i' direction='in'/>
    </method>
    <method name='SecondaryActivate'>
      <arg name='x' type='i' direction='in'/>
      <arg name='y' type='i' direction='in'/>
    </method>
    <method name='Scroll'>
      <arg name='delta' type='i' direction='in'/>
      <arg name='orientation' type='s' direction='in'/>
    </method>
    <signal name='NewTitle'/>
    <signal name='NewIcon'/>
    <signal name='NewAttentionIcon'/>
    <signal name='NewOverlayIcon'/>
    <signal name='NewToolTip'/>
    <signal name='NewStatus'>
      <arg name='status' type='s'/>
    </signal>
    <signal name='XAyatanaNewLabel'>
      <arg name='label' type='s'/>
      <arg name='guide' type='s'/>
    </signal>
  </interface>
</node>)";

GDBusInterfaceInfo* item_interface_info() {
  // The XML is parsed once per process. The interface info gets its own reference so it outlives
  // the node that is freed next.
  static GDBusInterfaceInfo* const info = [] {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(ITEM_XML, nullptr);
    GDBusInterfaceInfo* interface = g_dbus_interface_info_ref(node->interfaces[0]);
    g_dbus_node_info_unref(node);
    return interface;
  }();
  return info;
}

// This process-wide counter gives each tray a distinct menu path and bus name; the first tray gets
// 1.
std::atomic<unsigned> tray_serial{0};

// Handlers come from the layers above; nothing they do may unwind through
// GLib's C frames.
template <class F>
void guarded(const char* what, F&& call) {
  try {
    call();
  } catch (const std::exception& e) {
    log_failure(what, e.what());
  } catch (...) {
    log_failure(what, "unknown exception");
  }
}

// An empty vector gives an empty a(iiay), which is used for the overlay, attention and tooltip
// images. The builder consumes each floating byte array.
GVariant* pixmap_array(const std::vector<sni::IconPixmap>& pixmaps) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (const auto& pixmap : pixmaps) {
    GVariant* bytes =
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixmap.argb.data(), pixmap.argb.size(), 1);
    g_variant_builder_add(&builder, "(ii@ay)", pixmap.width, pixmap.height, bytes);
  }
  return g_variant_builder_end(&builder);
}

}  // namespace

// Shared state behind a StatusNotifierTray. Bus registrations, name watches, probes and queued
// work each hold a shared_ptr to it, so it lives until the last of them is released.
struct StatusNotifierTray::Impl : std::enable_shared_from_this<Impl> {
  TraySpec params;
  SniTrayOptions options;
  // Decoded once in create; the IconPixmap property reads it.
  std::vector<sni::IconPixmap> pixmaps;
  GMainContext* context = nullptr;
  GDBusConnection* bus = nullptr;  // borrowed: the process's shared connection
  std::string bus_name;
  std::string menu_path;

  // May change from any thread.
  mutable std::mutex mutex;
  // nullopt means unset: Title then falls back to the product name, and XAyatanaLabel is empty.
  std::optional<std::string> title;
  std::optional<std::string> tooltip;

  // Touched on the main context only.
  guint object_id = 0;
  guint own_id = 0;
  guint watch_id = 0;
  // Decides whether register_with_watcher announces the well-known name or the unique name.
  bool name_owned = false;
  // Once this is true, queued work, menu probes and menu activations all do nothing.
  bool closed = false;
  DbusmenuServer* server = nullptr;
  DbusmenuMenuitem* root = nullptr;
  // Non-owning pointers into the tree under root, by command id. close clears them before root is
  // released.
  std::map<std::string, DbusmenuMenuitem*> command_items;

  // Set at creation, read-only afterwards.
  std::map<std::string, MenuItemHandle> handles;

  ~Impl() {
    // Drops the reference that create took on the thread-default context.
    if (context != nullptr) g_main_context_unref(context);
  }

  // Runs work on the tray's main context: at once when already there (or
  // when nobody is running it), otherwise queued without waiting.
  void invoke(std::function<void()> work) {
    // The box holds a strong reference, so the Impl survives until the work runs. The closed check
    // skips work that was queued before close ran. The destroy notify frees the box whether or not
    // the work ran.
    auto* boxed = new std::function<void()>([self = shared_from_this(), work = std::move(work)] {
      if (!self->closed) work();
    });
    g_main_context_invoke_full(
        context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  void emit(const char* signal, GVariant* parameters) {
    // While the item is not exported, the floating parameters are sunk and freed so they do not
    // leak; otherwise emit_signal consumes them.
    if (bus == nullptr || object_id == 0) {
      if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
      return;
    }
    g_dbus_connection_emit_signal(bus, nullptr, StatusNotifierTray::ITEM_PATH, ITEM_INTERFACE, signal,
                                  parameters, nullptr);
  }

  GVariant* property(const std::string& name) {
    std::optional<std::string> current_title;
    std::optional<std::string> current_tooltip;
    {
      // Copy both values under the lock, then build the variants without holding it.
      std::lock_guard lock(mutex);
      current_title = title;
      current_tooltip = tooltip;
    }
    if (name == "Category") return g_variant_new_string("Communications");
    if (name == "Id") return g_variant_new_string(params.id.c_str());
    // Hosts list items by Title; while no title is set that is the product.
    if (name == "Title") return g_variant_new_string(current_title.value_or(options.product_name).c_str());
    // The unread count is a standing state shown as text beside the icon,
    // not an alert: the item stays Active so hosts neither blink nor swap it.
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconName") return g_variant_new_string(options.icon_name.c_str());
    if (name == "IconPixmap") return pixmap_array(pixmaps);
    // Arrays are always empty, because no overlay or attention image is ever set.
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return pixmap_array({});
    if (name == "ToolTip") {
      // The fields are icon name, images, title and body: the tooltip text goes in the title slot,
      // and the body is empty.
      return g_variant_new("(s@a(iiay)ss)", "", pixmap_array({}), current_tooltip.value_or("").c_str(), "");
    }
    // When true, hosts open the menu on a primary click instead of calling Activate.
    if (name == "ItemIsMenu") return g_variant_new_boolean(params.menu_on_left_click);
    if (name == "Menu") return g_variant_new_object_path(menu_path.c_str());
    // The label shown beside the icon is the title, or empty when no title is set.
    if (name == "XAyatanaLabel") return g_variant_new_string(current_title.value_or("").c_str());
    if (name == "XAyatanaOrderingIndex") return g_variant_new_uint32(0);
    // IconThemePath, OverlayIconName, AttentionIconName, AttentionMovieName, XAyatanaLabelGuide.
    return g_variant_new_string("");
  }

  void method_call(const std::string& method, GDBusMethodInvocation* invocation) {
    // Answer first: the host must not wait while the window is brought up.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (method == "Activate") {
      // With the menu on the primary click the host opens it (ItemIsMenu).
      if (params.menu_on_left_click) return;
      deliver_icon_event(TrayIconEvent::Button::Left);
    } else if (method == "ContextMenu") {
      // The host opens the exported menu itself; the click is still reported.
      deliver_icon_event(TrayIconEvent::Button::Right);
    }
    // SecondaryActivate (middle click) and Scroll do nothing.
  }

  // Clicks are always reported as Kind::Click with state Up, because the host sends no
  // press/release detail.
  void deliver_icon_event(TrayIconEvent::Button button) {
    if (!params.on_icon_event) return;
    TrayIconEvent event;
    event.kind = TrayIconEvent::Kind::Click;
    event.button = button;
    event.state = TrayIconEvent::ButtonState::Up;
    guarded("tray icon event failed", [&] { params.on_icon_event(event); });
  }

  void deliver_menu_event(const std::string& id) {
    if (!params.on_menu_event) return;
    guarded("tray menu event failed", [&] { params.on_menu_event(id); });
  }

  // Ids not in command_items are ignored, including every id once close has cleared the map. The
  // label is escaped with menu_label again each time.
  void set_item_label(const std::string& id, const std::string& label) {
    auto found = command_items.find(id);
    if (found == command_items.end()) return;
    dbusmenu_menuitem_property_set(found->second, DBUSMENU_MENUITEM_PROP_LABEL,
                                   sni::menu_label(label).c_str());
  }

  void register_with_watcher() {
    if (bus == nullptr || closed) return;
    // Without our well-known name the unique name still identifies the item.
    const char* service = name_owned ? bus_name.c_str() : g_dbus_connection_get_unique_name(bus);
    // Without a unique name there is nothing to register, so the call is skipped.
    if (service == nullptr) return;
    g_dbus_connection_call(
        bus, WATCHER_NAME, WATCHER_PATH, WATCHER_INTERFACE, "RegisterStatusNotifierItem",
        g_variant_new("(s)", service), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
          // A watcher that refuses or vanished meanwhile: the next
          // appearance registers again.
          GError* error = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          // The reply carries nothing useful and is only freed.
          if (reply != nullptr) g_variant_unref(reply);
          g_clear_error(&error);
        },
        nullptr);
  }

  void start_watching() {
    // Only the first call sets up the watch, so repeated name-acquired or name-lost callbacks do
    // not watch twice. The heap shared_ptr passed as user data keeps Impl alive until the watch is
    // removed.
    if (watch_id != 0 || closed) return;
    // Registration happens only from "appeared": it fires at once when a
    // watcher is already there and again whenever one (re)starts.
    watch_id = g_bus_watch_name_on_connection(
        bus, WATCHER_NAME, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
          (*static_cast<std::shared_ptr<Impl>*>(data))->register_with_watcher();
        },
        nullptr, new std::shared_ptr<Impl>(shared_from_this()),
        [](gpointer data) { delete static_cast<std::shared_ptr<Impl>*>(data); });
  }

  // Returns a new reference that the caller takes over, or nullptr for entries the tray does not
  // show.
  DbusmenuMenuitem* build_entry(const MenuEntry& entry) {
    switch (entry.kind) {
      case MenuEntry::Kind::Separator: {
        DbusmenuMenuitem* item = dbusmenu_menuitem_new();
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
        return item;
      }
      case MenuEntry::Kind::Submenu: {
        DbusmenuMenuitem* item = dbusmenu_menuitem_new();
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL,
                                       sni::menu_label(valid_utf8(entry.label)).c_str());
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                       DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
        // Children are built recursively through append_entries, so Standard entries inside a
        // submenu are skipped too.
        append_entries(item, entry.children);
        return item;
      }
      case MenuEntry::Kind::Command: {
        DbusmenuMenuitem* item = dbusmenu_menuitem_new();
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL,
                                       sni::menu_label(valid_utf8(entry.label)).c_str());
        dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, TRUE);
        dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_VISIBLE, TRUE);
        // The shortcut property has type aas, an array of key combinations; here it holds a single
        // combination such as [["Control","q"]].
        if (auto keys = sni::shortcut_keys(entry.accelerator)) {
          GVariantBuilder combination;
          g_variant_builder_init(&combination, G_VARIANT_TYPE("as"));
          for (const auto& key : *keys) g_variant_builder_add(&combination, "s", key.c_str());
          GVariantBuilder shortcuts;
          g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("aas"));
          g_variant_builder_add_value(&shortcuts, g_variant_builder_end(&combination));
          dbusmenu_menuitem_property_set_variant(item, DBUSMENU_MENUITEM_PROP_SHORTCUT,
                                                 g_variant_builder_end(&shortcuts));
        }
        // The weak_ptr avoids a reference cycle: Impl owns root, root owns the item, and the item
        // owns this Target through its closure.
        struct Target {
          std::weak_ptr<Impl> impl;
          std::string id;
        };
        g_signal_connect_data(
            item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
            G_CALLBACK(+[](DbusmenuMenuitem*, guint, gpointer data) {
              auto* target = static_cast<Target*>(data);
              // An activation that arrives after close, or after the Impl is gone, is dropped.
              if (auto impl = target->impl.lock(); impl && !impl->closed)
                impl->deliver_menu_event(target->id);
            }),
            new Target{weak_from_this(), entry.id},
            [](gpointer data, GClosure*) { delete static_cast<Target*>(data); }, GConnectFlags(0));
        // Ids are unique, because create already rejected duplicates through collect_command_ids.
        command_items[entry.id] = item;
        return item;
      }
      case MenuEntry::Kind::Standard:
        // The tray carries only our own commands; a standard item has no
        // meaning outside the menu bar.
        return nullptr;
    }
    return nullptr;
  }

  void append_entries(DbusmenuMenuitem* parent, const std::vector<MenuEntry>& entries) {
    for (const auto& entry : entries) {
      DbusmenuMenuitem* item = build_entry(entry);
      if (item == nullptr) continue;
      dbusmenu_menuitem_child_append(parent, item);
      // The parent now holds its own reference, so the one from build_entry is dropped.
      g_object_unref(item);  // the parent holds it now
    }
  }

  // The menu server exports itself once its own bus lookup completes, which
  // may come after our name is granted; a host that reads the menu right
  // after the registration would find nothing. So the name (and with it
  // the registration) waits until the menu answers on the bus, asking
  // every PROBE_INTERVAL_MS; after PROBE_ATTEMPTS the item goes ahead
  // regardless, as a host re-reads the menu on its LayoutUpdated signal.
  static constexpr guint PROBE_INTERVAL_MS = 25;
  // At most 200 probes 25 ms apart, so roughly five seconds of waiting plus the time the calls
  // themselves take.
  static constexpr int PROBE_ATTEMPTS = 200;

  // Asks our own unique name for the dbusmenu Version property at menu_path. A reply means the
  // server has exported the menu.
  void wait_for_menu(int attempt) {
    if (closed) return;
    if (attempt >= PROBE_ATTEMPTS) {
      own_name();
      return;
    }
    g_dbus_connection_call(
        bus, g_dbus_connection_get_unique_name(bus), menu_path.c_str(), "org.freedesktop.DBus.Properties",
        "Get", g_variant_new("(ss)", "com.canonical.dbusmenu", "Version"), nullptr, G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          // The probe is owned here, so its Impl reference is released when the callback returns.
          std::unique_ptr<Probe> probe(static_cast<Probe*>(data));
          GError* error = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          g_clear_error(&error);
          auto& self = probe->impl;
          if (reply != nullptr) {
            g_variant_unref(reply);
            self->own_name();
            return;
          }
          if (self->closed) return;
          // Each retry carries a fresh Probe with attempt + 1, so attempts run from 0 to 199, and
          // attempt 200 goes straight to own_name.
          GSource* timer = g_timeout_source_new(PROBE_INTERVAL_MS);
          g_source_set_callback(
              timer,
              [](gpointer next) -> gboolean {
                auto* retry = static_cast<Probe*>(next);
                retry->impl->wait_for_menu(retry->attempt);
                return G_SOURCE_REMOVE;
              },
              new Probe{self, probe->attempt + 1}, [](gpointer next) { delete static_cast<Probe*>(next); });
          // The timer runs on the tray's context, so the retry runs on the main context like the
          // rest of Impl.
          g_source_attach(timer, self->context);
          g_source_unref(timer);
        },
        new Probe{shared_from_this(), attempt});
  }

  // Carries the Impl reference and the attempt count through each asynchronous call and timer.
  struct Probe {
    std::shared_ptr<Impl> impl;
    int attempt;
  };

  void own_name() {
    // own_id makes this a one-time step, even when probing has stopped.
    if (closed || own_id != 0) return;
    // DO_NOT_QUEUE makes the lost callback run promptly when another owner holds the name, instead
    // of waiting in line.
    own_id = g_bus_own_name_on_connection(
        bus, bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        [](GDBusConnection*, const gchar*, gpointer data) {
          auto& self = *static_cast<std::shared_ptr<Impl>*>(data);
          self->name_owned = true;
          self->start_watching();
        },
        [](GDBusConnection*, const gchar*, gpointer data) {
          // Not granted (or lost later): show the item under the unique name.
          auto& self = *static_cast<std::shared_ptr<Impl>*>(data);
          self->name_owned = false;
          self->start_watching();
        },
        new std::shared_ptr<Impl>(shared_from_this()),
        [](gpointer data) { delete static_cast<std::shared_ptr<Impl>*>(data); });
  }

  // close may run more than once; only the first call does anything. Unwatching, unowning and
  // unregistering each release their Impl reference.
  void close() {
    if (closed) return;
    closed = true;
    if (watch_id != 0) g_bus_unwatch_name(watch_id);
    if (own_id != 0) g_bus_unown_name(own_id);
    if (object_id != 0) g_dbus_connection_unregister_object(bus, object_id);
    watch_id = own_id = object_id = 0;
    // Cleared first, because the pointers would dangle once root is released.
    command_items.clear();
    if (server != nullptr) g_object_unref(server);
    if (root != nullptr) g_object_unref(root);
    server = nullptr;
    root = nullptr;
  }
};

namespace {

// A menu handle that holds a weak reference, so a handle kept by the layers above does not keep
// the tray alive.
class SniMenuItem : public MenuItem {
 public:
  SniMenuItem(std::weak_ptr<StatusNotifierTray::Impl> impl, std::string id)
      : impl_(std::move(impl)), id_(std::move(id)) {}

  std::string id() const override { return id_; }

  Result<void> set_label(const std::string& label) override {
    auto impl = impl_.lock();
    if (!impl) return make_error("the tray menu no longer exists");
    // The label is made valid UTF-8 on the caller's thread and applied on the main context. The
    // only error is a tray that is already gone.
    impl->invoke([impl, id = id_, text = valid_utf8(label)] { impl->set_item_label(id, text); });
    return {};
  }

 private:
  std::weak_ptr<StatusNotifierTray::Impl> impl_;
  std::string id_;
};

// Walks commands and submenus recursively and ignores other kinds, stopping at the first problem.
// For example, two commands named "quit" give "duplicate tray menu item id `quit`".
Result<void> collect_command_ids(const std::vector<MenuEntry>& entries, std::set<std::string>& ids) {
  for (const auto& entry : entries) {
    if (entry.kind == MenuEntry::Kind::Command) {
      if (entry.id.empty()) return make_error("a tray menu item has no id");
      if (!ids.insert(entry.id).second) return make_error("duplicate tray menu item id `" + entry.id + "`");
    } else if (entry.kind == MenuEntry::Kind::Submenu) {
      if (auto nested = collect_command_ids(entry.children, ids); !nested) return nested;
    }
  }
  return {};
}

}  // namespace

StatusNotifierTray::StatusNotifierTray(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::shared_ptr<StatusNotifierTray>> StatusNotifierTray::create(TraySpec params,
                                                                       SniTrayOptions options) {
  std::set<std::string> ids;
  // Validation happens before anything is created, so a rejected menu leaves nothing behind.
  if (auto checked = collect_command_ids(params.menu, ids); !checked) return checked.error();

  auto impl = std::make_shared<Impl>();
  impl->params = std::move(params);
  impl->options = std::move(options);
  impl->options.product_name = valid_utf8(impl->options.product_name);
  impl->options.icon_name = valid_utf8(impl->options.icon_name);
  impl->params.id = valid_utf8(impl->params.id);
  for (const auto& png : impl->options.icon_pngs) {
    if (auto pixmap = sni::decode_icon_png(png)) impl->pixmaps.push_back(std::move(*pixmap));
  }
  // The context is the calling thread's default at the moment create runs; every later callback
  // and invoke targets it.
  impl->context = g_main_context_ref_thread_default();
  // Builds one handle for every command id, including those inside submenus.
  for (const auto& id : ids) impl->handles[id] = std::make_shared<SniMenuItem>(impl, id);

  const unsigned serial = ++tray_serial;
  impl->menu_path = "/MenuBar/" + std::to_string(serial);
  impl->root = dbusmenu_menuitem_new();
  // The tree is built even without a bus, so item handles and set_label still work locally.
  impl->append_entries(impl->root, impl->params.menu);

  impl->bus = session_bus_or_null();
  // Without a bus nothing is exported, and bus_name stays empty.
  if (impl->bus == nullptr) return std::shared_ptr<StatusNotifierTray>(new StatusNotifierTray(impl));

  // The vtable is static and shared by all trays; the per-tray Impl comes in through the user
  // data.
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
         GDBusMethodInvocation* invocation,
         gpointer data) { (*static_cast<std::shared_ptr<Impl>*>(data))->method_call(method, invocation); },
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
         gpointer data) -> GVariant* {
        return (*static_cast<std::shared_ptr<Impl>*>(data))->property(property);
      },
      nullptr,
      {nullptr},
  };
  GError* error = nullptr;
  // Registration fails if this connection already has this interface at ITEM_PATH, for example
  // from another tray in the same process.
  impl->object_id = g_dbus_connection_register_object(
      impl->bus, ITEM_PATH, item_interface_info(), &vtable, new std::shared_ptr<Impl>(impl),
      [](gpointer data) { delete static_cast<std::shared_ptr<Impl>*>(data); }, &error);
  if (impl->object_id == 0) {
    std::string message = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    // Releases the menu tree before reporting the failure.
    impl->close();
    return make_error("could not export the tray icon: " + message);
  }

  // The server serves the tree at menu_path; the probes in wait_for_menu detect when it answers.
  impl->server = dbusmenu_server_new(impl->menu_path.c_str());
  dbusmenu_server_set_root(impl->server, impl->root);

  // For example, pid 4242 with serial 1 gives "org.kde.StatusNotifierItem-4242-1".
  impl->bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(serial);
  impl->wait_for_menu(0);

  return std::shared_ptr<StatusNotifierTray>(new StatusNotifierTray(impl));
}

StatusNotifierTray::~StatusNotifierTray() {
  auto impl = impl_;
  // The copied shared_ptr keeps Impl alive until close has run on the main context, which happens
  // at once when already there.
  impl->invoke([impl] { impl->close(); });
}

std::string StatusNotifierTray::id() const { return impl_->params.id; }

// An unchanged value returns early and emits nothing; setting "3" twice signals only once.
Result<void> StatusNotifierTray::set_title(std::optional<std::string> title) {
  if (title) title = valid_utf8(*title);
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->title == title) return {};
    impl_->title = title;
  }
  // The label is captured by value, so later changes do not affect the queued signals.
  impl_->invoke([impl = impl_, label = title.value_or("")] {
    impl->emit("NewTitle", nullptr);
    impl->emit("XAyatanaNewLabel", g_variant_new("(ss)", label.c_str(), ""));
  });
  return {};
}

Result<void> StatusNotifierTray::set_tooltip(std::optional<std::string> tooltip) {
  if (tooltip) tooltip = valid_utf8(*tooltip);
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->tooltip == tooltip) return {};
    impl_->tooltip = tooltip;
  }
  // Hosts fetch the new ToolTip value through property after this signal.
  impl_->invoke([impl = impl_] { impl->emit("NewToolTip", nullptr); });
  return {};
}

MenuItemHandle StatusNotifierTray::item(const std::string& id) const {
  // No lock is needed, because handles is never changed after create.
  auto found = impl_->handles.find(id);
  return found == impl_->handles.end() ? nullptr : found->second;
}

// Set only once the item was exported; empty without a bus or after a failed export.
std::string StatusNotifierTray::bus_name() const { return impl_->bus_name; }

std::string StatusNotifierTray::menu_path() const { return impl_->menu_path; }

}  // namespace quorvane::shell

#include "shell/gtk/gtk_app.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <iostream>

#include "config/permissions.hpp"
#include "lib/log.hpp"
#include "shell/dbus/desktop_notifications.hpp"
#include "shell/dbus/launcher_badge.hpp"
#include "shell/dbus/notification_clicks.hpp"
#include "shell/dbus/sni_tray.hpp"
#include "shell/gtk/activation.hpp"
#include "shell/gtk/app_dirs.hpp"
#include "shell/gtk/app_scheme.hpp"
#include "shell/gtk/builder_parts.hpp"
#include "shell/gtk/default_handler.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/menu_bar.hpp"
#include "shell/gtk/page_commands.hpp"
#include "shell/gtk/software_rendering.hpp"
#include "shell/gtk/spell_checking.hpp"
#include "shell/gtk/web_window.hpp"
#include "shell/gtk/window_state_store.hpp"
#include "shell/web_extension/ipc_scripts.hpp"

namespace quorvane::shell {

// ---- builder ---------------------------------------------------------------

Builder& Builder::service(ServiceSpec params) {
  services_.push_back(std::move(params));
  return *this;
}

Builder& Builder::command(std::string name, CommandHandler handler) {
  commands_.emplace_back(std::move(name), std::move(handler));
  return *this;
}

Builder& Builder::args(std::vector<std::string> args) {
  args_ = std::move(args);
  return *this;
}

Builder& Builder::on_menu_event(MenuEventHandler handler) {
  menu_handler_ = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupStep step) {
  setup_ = std::move(step);
  return *this;
}

Builder& Builder::on_window_event(WindowEventHandler handler) {
  window_handler_ = std::move(handler);
  return *this;
}

Result<AppHandle> Builder::build(AppConfig config) {
  if (config.bundle_identifier.empty() ||
      g_application_id_is_valid(config.bundle_identifier.c_str()) == FALSE) {
    return Error{"invalid application identifier \"" + config.bundle_identifier + "\""};
  }
  if (config.assets.empty()) return Error{"the asset table is empty"};
  Parts parts;
  parts.services = services_;
  parts.args = args_;
  parts.states = states_;
  for (auto& [name, handler] : commands_) {
    if (!parts.commands.emplace(name, handler).second)
      return Error{"command \"" + name + "\" registered twice"};
  }
  parts.menu_handler = menu_handler_;
  parts.setup = setup_;
  parts.window_handler = window_handler_;
  auto app = std::make_shared<GtkShellApp>(std::move(config), std::move(parts));
  return AppHandle(app);
}

int run_event_loop(const AppHandle& app) {
  auto* shell_app = dynamic_cast<GtkShellApp*>(app.get());
  if (shell_app == nullptr) return 1;
  return shell_app->run();
}

// ---- application -------------------------------------------------------------

GtkShellApp::GtkShellApp(AppConfig config, Builder::Parts parts)
    : config_(std::move(config)), parts_(std::make_unique<Builder::Parts>(std::move(parts))) {
  prepare_engine_for_software_rendering();  // before any thread or web context
  for (auto& [type, value] : parts_->states) states_.emplace(type, value);

  bool unique = false;
  std::vector<LauncherAction> launcher_actions;
  for (const auto& service : parts_->services) {
    if (const auto* single = std::get_if<SingleInstanceService>(&service)) {
      unique = config_.single_instance;
      on_second_instance_ = single->on_second_instance;
    } else if (const auto* deep_links = std::get_if<DeepLinkService>(&service)) {
      deep_links_enabled_ = true;
      launcher_actions = deep_links->launcher_actions;
    }
  }
  // Arguments are addresses to open, never options: GApplication must not
  // interpret them, so the command line is handled here in full.
  auto flags =
      static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_HANDLES_OPEN);
  if (!unique) flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
  gtk_app_ = gtk_application_new(config_.bundle_identifier.c_str(), flags);
  // We ship no GResources: without a base path GTK does not look for menus
  // and icons there, which made it load the whole icon theme before the
  // first window (about a tenth of the start-up's instructions).
  g_application_set_resource_base_path(G_APPLICATION(gtk_app_), nullptr);
  static bool named = false;  // GLib allows naming the program once
  if (!named) {
    named = true;
    g_set_application_name(config_.product_name.c_str());
    g_set_prgname(config_.bundle_identifier.c_str());
  }
  // The window's class names the desktop entry (its StartupWMClass), so the
  // desktop matches the window to its launcher. GTK sets its own (the name
  // capitalised) while it starts up; ours comes after.
  g_signal_connect(
      gtk_app_, "startup", G_CALLBACK(+[](GApplication*, gpointer self) {
        gdk_set_program_class(static_cast<GtkShellApp*>(self)->config_.bundle_identifier.c_str());
      }),
      this);

  // The launcher's quick actions arrive as application actions (the entry
  // is D-Bus activatable), each opening its address like a deep link.
  for (const LauncherAction& action : launcher_actions) {
    GSimpleAction* simple = g_simple_action_new(action.name.c_str(), nullptr);
    g_signal_connect(simple, "activate", G_CALLBACK(+[](GSimpleAction* self, GVariant*, gpointer app) {
                       const char* address =
                           static_cast<const char*>(g_object_get_data(G_OBJECT(self), "quorvane-address"));
                       static_cast<GtkShellApp*>(app)->on_opened({address});
                     }),
                     this);
    g_object_set_data_full(G_OBJECT(simple), "quorvane-address", g_strdup(action.address.c_str()), g_free);
    g_action_map_add_action(G_ACTION_MAP(gtk_app_), G_ACTION(simple));
    g_object_unref(simple);
  }

  for (const auto& service : parts_->services) {
    if (const auto* state = std::get_if<WindowStateService>(&service)) {
      const AppDirs dirs = app_dirs(config_);
      gchar* path = g_build_filename(dirs.state.c_str(), state->file_name.c_str(), nullptr);
      window_state_ = std::make_unique<WindowStateStore>(path, state->flags);
      g_free(path);
    } else if (const auto* opener = std::get_if<OpenerService>(&service)) {
      opener_enabled_ = true;
      late_open_failure_ = opener->on_late_failure;
    } else if (std::holds_alternative<NotificationService>(service)) {
      notifications_enabled_ = true;
    } else if (const auto* shortcuts = std::get_if<GlobalShortcutService>(&service)) {
      global_shortcuts_ = std::make_unique<SessionShortcuts>(
          [this, handler = shortcuts->handler](const Shortcut& shortcut, ShortcutState state) {
            if (handler) handler(shared_from_this(), shortcut, state);
          },
          config_.product_name);
    }
  }

  g_signal_connect(gtk_app_, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                     static_cast<GtkShellApp*>(self)->on_activate();
                   }),
                   this);
  g_signal_connect(
      gtk_app_, "command-line",
      G_CALLBACK(+[](GApplication*, GApplicationCommandLine* command_line, gpointer self) -> int {
        return static_cast<GtkShellApp*>(self)->on_command_line(command_line);
      }),
      this);
  g_signal_connect(gtk_app_, "open",
                   G_CALLBACK(+[](GApplication*, GFile** files, int count, const char*, gpointer self) {
                     static_cast<GtkShellApp*>(self)->on_open(files, count);
                   }),
                   this);
}

GtkShellApp::~GtkShellApp() {
  g_clear_handle_id(&spell_checking_timer_, g_source_remove);
  if (window_state_) window_state_->flush();
  release_web_context();
  if (gtk_app_ != nullptr) g_object_unref(gtk_app_);
}

// The engine ends the network process with the context, so that it closes
// its cookie and cache files while the data folders are still there.
void GtkShellApp::release_web_context() {
  g_clear_object(&web_context_);
  g_clear_object(&data_manager_);
}

namespace {
constexpr guint ENGINE_MEMORY_CHECK_SECONDS = 120;
// How long after the web app's first page spell checking starts.
constexpr guint SPELL_CHECKING_DELAY_SECONDS = 2;
// The web process holds about 60 MB and the network process 30 MB while the
// web app is moved through for minutes (bench/run --soak); past a third of
// this limit the engine sheds caches, past half it frees all it can. No
// kill threshold: a killed page loses what the user was typing.
constexpr guint ENGINE_MEMORY_LIMIT_MB = 512;
}  // namespace

void GtkShellApp::create_web_context() {
  const AppDirs dirs = app_dirs(config_);
  ensure_private_dir(dirs.data);
  ensure_private_dir(dirs.cache);
  data_manager_ = webkit_website_data_manager_new("base-data-directory", dirs.data.c_str(),
                                                  "base-cache-directory", dirs.cache.c_str(), nullptr);
  // The web and the network process measure their own footprint to shed
  // caches as they grow; each measurement reads all of /proc/self/smaps
  // (10-20 ms of CPU in the web process). For one web app a check every two
  // minutes is plenty, and the engine's system-wide monitor still reports
  // real memory shortage at once.
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(memory, ENGINE_MEMORY_CHECK_SECONDS);
  webkit_memory_pressure_settings_set_memory_limit(memory, ENGINE_MEMORY_LIMIT_MB);
  webkit_website_data_manager_set_memory_pressure_settings(memory);
  // No process swap on cross-site navigations (the engine's default): for our
  // one window it would keep several web processes alive (the previous
  // site's, a prewarmed one), and page commands are already bound to the
  // document that calls them.
  web_context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager",
                                                 data_manager_, "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  // One web app in one window: the engine's caches are sized for that.
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  // Pages reach page-callable commands through our web extension.
  enable_page_commands(web_context_, config_);

  // Cookies survive restarts, like in a browser, so the user stays signed in.
  gchar* cookies = g_build_filename(dirs.data.c_str(), "cookies.sqlite", nullptr);
  webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(web_context_), cookies,
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_free(cookies);

  // Downloads go to the user's download directory, never over an existing file.
  g_signal_connect(
      web_context_, "download-started", G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download) {
        g_signal_connect(
            download, "decide-destination", G_CALLBACK(+[](WebKitDownload* d, gchar* suggested) -> gboolean {
              const gchar* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
              std::string directory = dir != nullptr ? dir : g_get_home_dir();
              g_mkdir_with_parents(directory.c_str(), 0755);
              gchar* base =
                  g_path_get_basename(suggested != nullptr && suggested[0] != '\0' ? suggested : "download");
              gchar* path = g_build_filename(directory.c_str(), base, nullptr);
              std::string target = path;
              for (int n = 1; g_file_test(target.c_str(), G_FILE_TEST_EXISTS); ++n) {
                target = std::string(path) + " (" + std::to_string(n) + ")";
              }
              webkit_download_set_allow_overwrite(d, FALSE);
              webkit_download_set_destination(d, target.c_str());
              g_free(path);
              g_free(base);
              return TRUE;
            }),
            nullptr);
      }),
      nullptr);

  if (!config_.trusted_tls_certificate_pem.empty()) {
    GError* error = nullptr;
    GTlsCertificate* certificate =
        g_tls_certificate_new_from_pem(config_.trusted_tls_certificate_pem.c_str(), -1, &error);
    if (certificate != nullptr) {
      for (const auto& host : config_.trusted_tls_hosts) {
        webkit_web_context_allow_tls_certificate_for_host(web_context_, certificate, host.c_str());
      }
      g_object_unref(certificate);
    } else {
      g_error_free(error);
    }
  }

  register_app_scheme(web_context_, config_);
}

WebKitWebContext* GtkShellApp::web_context() {
  if (web_context_ == nullptr) create_web_context();
  return web_context_;
}

void GtkShellApp::remote_page_loaded() {
  if (spell_checking_ || web_context_ == nullptr) return;
  spell_checking_ = true;
  // Not at once: a web app's first page often moves on by itself (a sign-in
  // handing over to the app), and that navigation waits for the main thread.
  spell_checking_timer_ = g_timeout_add_seconds(
      SPELL_CHECKING_DELAY_SECONDS,
      +[](gpointer self) -> gboolean {
        auto* app = static_cast<GtkShellApp*>(self);
        app->spell_checking_timer_ = 0;
        enable_spell_checking(app->web_context_);
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkShellApp::on_activate() {
  if (setup_done_) return;
  setup_done_ = true;
  g_application_hold(G_APPLICATION(gtk_app_));  // runs until asked to quit, windows or not
  // Before any window, so the first frame is already in the desktop's style.
  color_scheme_ = std::make_unique<DesktopColorScheme>();

  // The default window icon comes from the embedded icons.
  GList* icons = nullptr;
  for (const std::string* png : {&config_.icon_png_32, &config_.icon_png_128}) {
    if (png->empty()) continue;
    GInputStream* stream =
        g_memory_input_stream_new_from_data(png->data(), static_cast<gssize>(png->size()), nullptr);
    if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr))
      icons = g_list_append(icons, pixbuf);
    g_object_unref(stream);
  }
  if (icons != nullptr) {
    gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
  }

  if (parts_->setup) {
    Result<void> result = parts_->setup(shared_from_this());
    if (!result) {
      std::cerr << "Failed to setup app: " << result.error().message << std::endl;
      exit_code_ = 1;
      g_application_quit(G_APPLICATION(gtk_app_));
    }
  }
}

int GtkShellApp::on_command_line(GApplicationCommandLine* command_line) {
  gchar** argv = g_application_command_line_get_arguments(command_line, nullptr);
  std::vector<std::string> args;
  for (gchar** arg = argv; arg != nullptr && *arg != nullptr; ++arg) args.emplace_back(*arg);
  g_strfreev(argv);
  if (g_application_command_line_get_is_remote(command_line)) {
    // A later launch handing over.
    const gchar* cwd = g_application_command_line_get_cwd(command_line);
    GVariant* platform_data = g_application_command_line_get_platform_data(command_line);
    ActivationScope activation(activation_from_platform_data(platform_data));
    if (platform_data != nullptr) g_variant_unref(platform_data);
    if (on_second_instance_) on_second_instance_(shared_from_this(), args, cwd != nullptr ? cwd : "");
    return 0;
  }
  // This process's own launch: its arguments are the addresses it was opened with.
  if (deep_links_enabled_ && args.size() > 1) startup_addresses_.assign(args.begin() + 1, args.end());
  on_activate();
  return exit_code_;
}

void GtkShellApp::on_open(GFile** files, int count) {
  std::vector<std::string> addresses;
  for (int i = 0; i < count; ++i) {
    gchar* uri = g_file_get_uri(files[i]);
    if (uri != nullptr) addresses.emplace_back(uri);
    g_free(uri);
  }
  on_opened(addresses);
}

void GtkShellApp::on_opened(const std::vector<std::string>& addresses) {
  if (!setup_done_) {
    // Opened before the loop was ready: these are start-up addresses.
    startup_addresses_.insert(startup_addresses_.end(), addresses.begin(), addresses.end());
    on_activate();
    return;
  }
  // Sent by the desktop as the user opened a link; GTK already took its token.
  ActivationScope activation({});
  if (deep_links_enabled_ && deep_link_listener_) deep_link_listener_(addresses);
}

void GtkShellApp::listen_deep_links(std::function<void(const std::vector<std::string>&)> listener) {
  run_on_main([this, &listener] { deep_link_listener_ = std::move(listener); });
}

Result<std::vector<std::string>> GtkShellApp::startup_addresses() {
  if (!deep_links_enabled_) return Error{"no deep-link service"};
  return startup_addresses_;
}

int GtkShellApp::run() {
  std::vector<char*> argv;
  for (auto& arg : parts_->args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int status =
      g_application_run(G_APPLICATION(gtk_app_), static_cast<int>(argv.size()) - 1, argv.data());
  if (window_state_) window_state_->stop();
  g_clear_handle_id(&spell_checking_timer_, g_source_remove);
  // Take the windows and the tray down with the loop, so that nothing of
  // this application stays on screen or on the bus.
  std::map<std::string, std::shared_ptr<WebWindow>> windows;
  std::map<std::string, std::shared_ptr<TrayIcon>> trays;
  {
    std::lock_guard lock(mutex_);
    windows.swap(windows_);
    trays.swap(trays_);
    menu_items_.clear();
  }
  for (auto& [label, window] : windows) {
    if (window->gtk_window() != nullptr) gtk_widget_destroy(GTK_WIDGET(window->gtk_window()));
  }
  windows.clear();
  release_web_context();
  trays.clear();
  global_shortcuts_.reset();  // gives the key grabs back, ends the portal sessions
  notification_clicks_.reset();
  return exit_code_ != 0 ? exit_code_ : status;
}

std::shared_ptr<Window> GtkShellApp::window(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(label);
  return found != windows_.end() ? found->second : nullptr;
}

Result<std::shared_ptr<Window>> GtkShellApp::build_window(const WindowSpec& params) {
  return run_on_main([this, params]() -> Result<std::shared_ptr<Window>> {
    {
      std::lock_guard lock(mutex_);
      if (windows_.count(params.label) != 0)
        return Error{"a window labelled \"" + params.label + "\" already exists"};
    }
    auto window = std::make_shared<WebWindow>(*this, params);
    if (Result<void> created = window->create(); !created) return created.error();
    gtk_application_add_window(gtk_app_, window->gtk_window());
    std::lock_guard lock(mutex_);
    windows_[params.label] = window;
    return std::shared_ptr<Window>(window);
  });
}

void GtkShellApp::forget_window(const std::string& label) {
  std::shared_ptr<WebWindow> dropped;  // released outside the lock
  std::lock_guard lock(mutex_);
  auto found = windows_.find(label);
  if (found != windows_.end()) {
    dropped = found->second;
    windows_.erase(found);
  }
}

void GtkShellApp::window_event(WebWindow& window, WindowEvent& event) {
  if (parts_->window_handler) parts_->window_handler(window, event);
}

Result<MenuItemHandle> GtkShellApp::menu_item(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto found = menu_items_.find(id);
  if (found == menu_items_.end()) return Error{"no menu item \"" + id + "\""};
  return found->second;
}

Result<void> GtkShellApp::set_menu_bar(const std::vector<MenuEntry>& menu) {
  return run_on_main([this, menu]() -> Result<void> {
    if (Result<void> valid = validate_menu(menu); !valid) return valid;
    std::lock_guard lock(mutex_);
    menu_bar_ = menu;
    return {};
  });
}

GtkWidget* GtkShellApp::menu_bar_widget_for_new_window(GtkWindow* window, WebKitWebView* view) {
  std::vector<MenuEntry> menu;
  {
    std::lock_guard lock(mutex_);
    menu = menu_bar_;
  }
  if (menu.empty()) return nullptr;
  auto self = std::static_pointer_cast<GtkShellApp>(shared_from_this());
  std::weak_ptr<GtkShellApp> weak = self;
  MenuBarCallbacks callbacks;
  callbacks.on_command = [weak](const std::string& id) {
    if (auto app = weak.lock(); app && app->parts_->menu_handler) app->parts_->menu_handler(app, id);
  };
  callbacks.on_quit = [weak] {
    if (auto app = weak.lock()) app->exit(0);
  };
  callbacks.about = AboutInfo{config_.product_name, config_.version, config_.web_app_url};
  return build_menu_bar(menu, callbacks, window, view);
}

Result<void> GtkShellApp::build_tray(const TraySpec& params) {
  return run_on_main([this, params]() -> Result<void> {
    // A click on the tray comes over D-Bus without an event time: it counts
    // as a user action at the moment it arrives.
    const auto as_user_action = [](auto handler) -> decltype(handler) {
      if (!handler) return handler;
      return [handler](const auto& what) {
        ActivationScope activation({});
        handler(what);
      };
    };
    TraySpec user_acted = params;
    user_acted.on_icon_event = as_user_action(params.on_icon_event);
    user_acted.on_menu_event = as_user_action(params.on_menu_event);
    SniTrayOptions options;
    options.product_name = config_.product_name;
    options.icon_pngs = {config_.icon_png_32, config_.icon_png_128};
    options.icon_name = config_.bundle_identifier;
    Result<std::shared_ptr<StatusNotifierTray>> tray = StatusNotifierTray::create(user_acted, options);
    if (!tray) return tray.error();
    std::lock_guard lock(mutex_);
    trays_[params.id] = tray.value();
    for (const auto& entry : params.menu) {
      if (entry.kind != MenuEntry::Kind::Command) continue;
      if (MenuItemHandle item = tray.value()->item(entry.id)) menu_items_[entry.id] = item;
    }
    return {};
  });
}

std::shared_ptr<TrayIcon> GtkShellApp::tray(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto found = trays_.find(id);
  return found != trays_.end() ? found->second : nullptr;
}

Result<void> GtkShellApp::open_url(const std::string& url) {
  if (!opener_enabled_) return Error{"the opener service is not available"};
  return run_on_main([this, url] { return open_with_default_handler(url, late_open_failure_); });
}

Result<void> GtkShellApp::notify(const std::string& title, const std::string& body) {
  if (!notifications_enabled_) return Error{"the notification service is not available"};
  return send_desktop_notification(config_.product_name, config_.bundle_identifier, title, body);
}

Result<void> GtkShellApp::notify_clickable(const std::string& title, const std::string& body,
                                           std::function<void()> on_click) {
  if (!notifications_enabled_) return Error{"the notification service is not available"};
  // On the event loop: the daemon's answer and its click signals arrive there.
  return run_on_main([&]() -> Result<void> {
    if (!notification_clicks_) notification_clicks_ = std::make_shared<NotificationClicks>();
    std::weak_ptr<NotificationClicks> clicks = notification_clicks_;
    return send_desktop_notification(config_.product_name, config_.bundle_identifier, title, body,
                                     [clicks, on_click](uint32_t id) {
                                       if (auto live = clicks.lock()) {
                                         live->expect(id, [on_click](const std::string& token) {
                                           ActivationScope activation({0, token});
                                           if (on_click) on_click();
                                         });
                                       }
                                     });
  });
}

void GtkShellApp::register_global_shortcut(const Shortcut& shortcut, ShortcutRegistered done) {
  if (!global_shortcuts_) return App::register_global_shortcut(shortcut, std::move(done));
  global_shortcuts_->register_shortcut(shortcut, std::move(done));
}

void GtkShellApp::set_window_badge(std::optional<int64_t> count) {
  publish_launcher_badge(config_.bundle_identifier, count);
}

void GtkShellApp::exit(int code) {
  post_to_main([this, code] {
    exit_code_ = code;
    if (window_state_) window_state_->flush();
    g_application_quit(G_APPLICATION(gtk_app_));
  });
}

void GtkShellApp::post(std::function<void()> work) { post_to_main(std::move(work)); }

Result<std::string> GtkShellApp::dispatch_command(const CommandCall& call) {
  const bool local_page = call.page_url.rfind(std::string(APP_SCHEME) + ":", 0) == 0;
  if (!command_allowed(config_, call.window_label, local_page, call.page_url, call.command)) {
    return Error{"command " + call.command + " not allowed"};
  }
  auto found = parts_->commands.find(call.command);
  if (found == parts_->commands.end()) return Error{"command " + call.command + " not found"};
  CommandResult result = found->second(*this, call);
  if (!result) return result.error();
  return result.value().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quorvane::shell

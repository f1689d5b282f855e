#pragma once
// The desktop-shell layer as the rest of the program sees it. Nothing here
// names GTK, WebKit, X11 or libsoup: the modules above talk to these
// interfaces only, and tests can stand in fakes for them.
//
// Threads: every operation of App, Window, MenuItem and TrayIcon may be
// called from any thread; the shell carries it out on the event-loop thread
// and, where a value is returned, waits for it.
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "config/app_config.hpp"
#include "lib/result.hpp"
#include "shell/shortcut.hpp"

namespace quorvane::shell {

class App;
using AppHandle = std::shared_ptr<App>;

// ---- windows -------------------------------------------------------------

struct NavigationRequest {
  std::string url;          // the complete target address
  bool main_frame = true;   // false for embedded frames
  bool new_window = false;  // the page asked for a new window (target=_blank, window.open, ...)
};

// A place documents may come from: every address of the scheme when host is
// empty, otherwise that exact host (any port), and with_subdomains its
// subdomains too. Hosts are lower-case.
struct DocumentSource {
  std::string scheme;
  std::string host;
  bool with_subdomains = false;
};

struct WindowSpec {
  std::string label;
  std::string title;
  std::string start_path;  // a path of the embedded asset table, e.g. "index.html"
  // An address the start page will soon need ("https://host/"): the engine
  // opens a connection to its host while the start page loads. Nothing at it
  // is requested.
  std::string warm_address;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  std::string init_script;  // main frame only, before the page's own scripts
  // Called before every navigation; true lets it proceed, false cancels it.
  std::function<bool(const NavigationRequest&)> on_navigation;
  // Where documents (top level and frames) may come from. A document from
  // anywhere else that the engine would fetch without asking first (a
  // script's navigation, a server's redirect, a frame) is stopped before its
  // request leaves; a stopped top-level one then goes to on_navigation as a
  // main-frame request. Local documents (about:, data:, blob:) always load.
  // Empty: no such stop, on_navigation decides at the response.
  std::vector<DocumentSource> document_sources;
  // The page shown in place of a web page that could not be reached (the
  // address stays the failed one, so reloading tries it again); empty text
  // leaves the engine's own error page.
  std::function<std::string(const std::string& failed_url)> unreachable_page;
  // The page shown once the web process keeps dying (at the address that was
  // shown); empty keeps loading the page again.
  std::string crashed_page;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> unminimize() = 0;
  virtual Result<void> set_focus() = 0;
  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_focused() = 0;
  // nullopt removes the badge.
  virtual Result<void> set_badge_count(std::optional<int64_t> count) = 0;
  // The web view's current address.
  virtual Result<std::string> url() = 0;
  // Fire and forget: the script's result is never awaited.
  virtual Result<void> eval(const std::string& script) = 0;
  virtual Result<void> load_url(const std::string& url) = 0;
};

enum class WindowEventKind { CloseRequested, Destroyed, Focused, Unfocused };

struct WindowEvent {
  WindowEventKind kind;
  // Set by a close-request handler to keep the window open.
  bool* prevent_close = nullptr;
};

// ---- menus and tray ------------------------------------------------------

class MenuItem {
 public:
  virtual ~MenuItem() = default;
  virtual std::string id() const = 0;
  virtual Result<void> set_label(const std::string& label) = 0;
};
using MenuItemHandle = std::shared_ptr<MenuItem>;

// One entry of a menu: a command item of ours, a standard item of the
// shell, a separator or a submenu.
struct MenuEntry {
  enum class Kind { Command, Standard, Separator, Submenu };
  Kind kind = Kind::Command;
  std::string id;           // Command: the item id; Standard: which standard item ("about", "quit", ...)
  std::string label;        // Command and Submenu
  std::string accelerator;  // "CmdOrCtrl+N"; empty for none
  std::vector<MenuEntry> children;  // Submenu
};

struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  enum class Button { Left, Right, Middle };
  enum class ButtonState { Up, Down };
  Kind kind = Kind::Click;
  Button button = Button::Left;
  ButtonState state = ButtonState::Up;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual std::string id() const = 0;
  virtual Result<void> set_title(std::optional<std::string> title) = 0;
  virtual Result<void> set_tooltip(std::optional<std::string> tooltip) = 0;
};

struct TraySpec {
  std::string id;
  std::vector<MenuEntry> menu;
  bool menu_on_left_click = false;
  std::function<void(const std::string& item_id)> on_menu_event;
  std::function<void(const TrayIconEvent&)> on_icon_event;
};

// ---- page-callable commands ----------------------------------------------

struct CommandCall {
  std::string command;
  std::string args_json;  // the argument object as the page sent it
  std::string window_label;
  std::string page_url;  // address of the calling document as it was loaded, taken from the engine
};

// The value answered to the page, or an error it receives as a rejection.
using CommandResult = Result<nlohmann::json>;
using CommandHandler = std::function<CommandResult(App&, const CommandCall&)>;

// The standard rejection for an argument that does not decode.
Error argument_error(const std::string& command, const std::string& argument, const std::string& problem);

// ---- the application -----------------------------------------------------

class App : public std::enable_shared_from_this<App> {
 public:
  virtual ~App() = default;

  virtual const AppConfig& config() const = 0;

  // Windows.
  virtual std::shared_ptr<Window> window(const std::string& label) = 0;
  virtual Result<std::shared_ptr<Window>> build_window(const WindowSpec& params) = 0;

  // Menus and tray.
  virtual Result<MenuItemHandle> menu_item(const std::string& id) = 0;  // an item of a menu description
  virtual Result<void> set_menu_bar(const std::vector<MenuEntry>& menu) = 0;
  virtual Result<void> build_tray(const TraySpec& params) = 0;
  virtual std::shared_ptr<TrayIcon> tray(const std::string& id) = 0;

  // Services.
  virtual Result<void> open_url(const std::string& url) = 0;                           // opener
  virtual Result<void> notify(const std::string& title, const std::string& body) = 0;  // notifications
  // A notification the user may click: on_click then runs on the event loop,
  // and a window it brings forward takes the focus. (Stand-ins without
  // clicks show a plain one.)
  virtual Result<void> notify_clickable(const std::string& title, const std::string& body,
                                        std::function<void()> /*on_click*/) {
    return notify(title, body);
  }
  // Global shortcuts: the service's handler hears every press and release;
  // `done` hears whether the shortcut was registered.
  virtual void register_global_shortcut(const Shortcut& /*shortcut*/, ShortcutRegistered done) {
    if (done) done(Error{"the global-shortcut service is not available"});
  }

  // Deep links: a listener for addresses the desktop asks the running
  // program to open, and the addresses the program was started with.
  // (Defaults for stand-ins that have no such service.)
  virtual void listen_deep_links(
      std::function<void(const std::vector<std::string>& addresses)> /*listener*/) {}
  virtual Result<std::vector<std::string>> startup_addresses() { return Error{"no deep-link service"}; }

  // Ends the event loop; run() then returns code.
  virtual void exit(int code) = 0;

  // Runs work on the event-loop thread without waiting for it.
  virtual void post(std::function<void()> work) = 0;

  // Shared state registered by the builder, looked up by type.
  template <class T>
  T& state() {
    std::lock_guard lock(states_mutex_);
    return *std::any_cast<std::shared_ptr<T>>(states_.at(std::type_index(typeid(T))));
  }

 protected:
  std::mutex states_mutex_;
  std::map<std::type_index, std::any> states_;
};

}  // namespace quorvane::shell

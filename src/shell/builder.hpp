#pragma once
// Assembles the shell application: services in registration order, shared
// state, page-callable commands, application-wide handlers and the setup step.
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <variant>
#include <vector>

#include "shell/app.hpp"

namespace quorvane::shell {

// One running instance: a later launch hands its arguments and working
// directory to the running one (the handler runs there) and ends with 0.
struct SingleInstanceService {
  std::function<void(const AppHandle&, const std::vector<std::string>& args, const std::string& cwd)>
      on_second_instance;
};

// A quick action of the launcher entry: the desktop activates it by name
// over D-Bus, and its address is opened as a deep link.
struct LauncherAction {
  std::string name;
  std::string address;
};

// Addresses of the program's own URL schemes that the desktop asks the
// program to open.
struct DeepLinkService {
  std::vector<std::string> schemes;
  std::vector<LauncherAction> launcher_actions;
};

// Restores and saves every window's size, position and state.
struct WindowStateService {
  enum Flags : unsigned {
    Size = 1,
    Position = 2,
    Maximized = 4,
    Visible = 8,
    Decorations = 16,
    Fullscreen = 32,
    All = 63,
  };
  unsigned flags = All;
  std::string file_name = ".window-state.json";  // in the application's state directory
};

// Called on the event-loop thread when the handler, once started, reports
// that it could not open the address.
using LateOpenFailure = std::function<void(const std::string& url, const std::string& error)>;

// Opens addresses with the system's default handler. The handler may report
// a failure after it started; on_late_failure hears of it.
struct OpenerService {
  LateOpenFailure on_late_failure;
};

// Desktop notifications (org.freedesktop.Notifications).
struct NotificationService {};

// System-wide shortcuts; the handler hears every press and release of every
// shortcut registered through App::register_global_shortcut.
struct GlobalShortcutService {
  std::function<void(const AppHandle&, const Shortcut&, ShortcutState)> handler;
};

using ServiceSpec = std::variant<SingleInstanceService, WindowStateService, OpenerService,
                                 NotificationService, DeepLinkService, GlobalShortcutService>;

using SetupStep = std::function<Result<void>(const AppHandle&)>;
using MenuEventHandler = std::function<void(const AppHandle&, const std::string& item_id)>;
using WindowEventHandler = std::function<void(Window&, WindowEvent&)>;

class Builder {
 public:
  Builder& service(ServiceSpec params);
  Builder& command(std::string name, CommandHandler handler);
  Builder& on_menu_event(MenuEventHandler handler);
  Builder& setup(SetupStep step);
  Builder& on_window_event(WindowEventHandler handler);

  template <class T>
  Builder& manage(std::shared_ptr<T> value) {
    states_.emplace_back(std::type_index(typeid(T)), std::any(std::move(value)));
    return *this;
  }

  // The process's arguments (the first is the program's path).
  Builder& args(std::vector<std::string> args);

  // Builds the application from the configuration. The event loop has not
  // started yet; run() starts it.
  Result<AppHandle> build(AppConfig config);

  struct Parts;  // what build() hands to the shell's implementation

 private:
  std::vector<ServiceSpec> services_;
  std::vector<std::string> args_;
  std::vector<std::pair<std::type_index, std::any>> states_;
  std::vector<std::pair<std::string, CommandHandler>> commands_;
  MenuEventHandler menu_handler_;
  SetupStep setup_;
  WindowEventHandler window_handler_;
};

// Runs the event loop on the calling (main) thread. The setup step runs once
// when the loop is ready; if it fails the start is aborted with
// "Failed to setup app: {}". Returns the exit code given to App::exit.
int run_event_loop(const AppHandle& app);

}  // namespace quorvane::shell

#pragma once
// Helpers for tests that drive the real application in this process or as a
// child process: test configurations, local servers, waiting on the event
// loop, scripts in the web view.
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "shell/app.hpp"
#include "shell/builder.hpp"
#include "support/stderr_capture.hpp"
#include "support/test_config.hpp"

namespace quorvane::testing {

using namespace std::chrono_literals;

// A fresh directory, removed with everything in it when this goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs the application in this process with the program's own assembly.
// `body` runs on the event loop once setup has finished; the application
// ends when body returns (or earlier through App::exit). `customize` may
// change the builder first. Returns the exit code.
int run_app(AppConfig config, const std::function<void(const shell::AppHandle&)>& body,
            const std::function<void(shell::Builder&)>& customize = {});

// Iterates the default main context until condition holds or the time is up.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s);
// Iterates the default main context for a while.
void pump_for(std::chrono::milliseconds duration);

// Runs an async function body in the page (it may `await`) and returns its
// result as JSON; an error if the script throws or the time runs out.
Result<nlohmann::json> run_js(shell::Window& window, const std::string& function_body,
                              std::chrono::milliseconds timeout = 20s);
// The same in a frame-less string evaluation; handy for simple expressions.
Result<nlohmann::json> eval_js(shell::Window& window, const std::string& expression,
                               std::chrono::milliseconds timeout = 20s);
// Loads HTML into the window's view as if it came from base_url.
void load_html(shell::Window& window, const std::string& html, const std::string& base_url);
// Waits until the view has finished loading an address starting with prefix.
bool wait_for_url_prefix(shell::Window& window, const std::string& prefix,
                         std::chrono::milliseconds timeout = 20s);
// Writes a PNG of what the window's web view shows.
bool save_snapshot(shell::Window& window, const std::string& png_path);

// A helper process (a Python fixture) that prints "PORT <n>" first.
class ServerProcess {
 public:
  // argv[0] is a program path; the process is killed when this goes away.
  explicit ServerProcess(const std::vector<std::string>& argv);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  int port() const { return port_; }
  int pid() const { return pid_; }
  bool running() const;
  void stop();

 private:
  int pid_ = -1;
  int port_ = 0;
};

}  // namespace quorvane::testing

namespace quorvane::testing {
// Clicks the element's centre with the real (X server) pointer, so the page
// sees a genuine user gesture. button 1 = left, 2 = middle.
bool click_element(shell::Window& window, const std::string& css_selector, int button = 1,
                   const std::string& modifier_keys = "");
// The number of toplevel windows that are on screen.
int visible_toplevels();
}  // namespace quorvane::testing

#pragma once
// The base of the tests' stand-in applications: holds a configuration and
// shared state registered by hand, runs posted work at once, and refuses
// everything else. Each stand-in overrides what its tests look at.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "shell/app.hpp"

namespace quorvane::fakes {

class StubApp : public shell::App {
 public:
  explicit StubApp(AppConfig config = {}) : config_(std::move(config)) {}

  template <class T>
  std::shared_ptr<T> manage(std::shared_ptr<T> value) {
    std::lock_guard lock(states_mutex_);
    states_[std::type_index(typeid(T))] = value;
    return value;
  }

  const AppConfig& config() const override { return config_; }
  std::shared_ptr<shell::Window> window(const std::string&) override { return nullptr; }
  Result<std::shared_ptr<shell::Window>> build_window(const shell::WindowSpec&) override { return refused(); }
  Result<shell::MenuItemHandle> menu_item(const std::string&) override { return refused(); }
  Result<void> set_menu_bar(const std::vector<shell::MenuEntry>&) override { return refused(); }
  Result<void> build_tray(const shell::TraySpec&) override { return refused(); }
  std::shared_ptr<shell::TrayIcon> tray(const std::string&) override { return nullptr; }
  Result<void> open_url(const std::string&) override { return refused(); }
  Result<void> notify(const std::string&, const std::string&) override { return refused(); }
  void exit(int) override {}
  void post(std::function<void()> work) override { work(); }

 protected:
  static Error refused() { return make_error("not in this test"); }

 private:
  AppConfig config_;
};

}  // namespace quorvane::fakes

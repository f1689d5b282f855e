#pragma once
// A stand-in App for unit tests: registers shared state by hand and records
// the notifications it is asked to show. Everything else fails or does
// nothing.
#include <memory>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "shell/app.hpp"

namespace quorvane::fakes {

class RecordingApp : public shell::App {
 public:
  explicit RecordingApp(AppConfig config = {}) : config_(std::move(config)) {}

  template <class T>
  std::shared_ptr<T> manage(std::shared_ptr<T> value) {
    std::lock_guard lock(states_mutex_);
    states_[std::type_index(typeid(T))] = value;
    return value;
  }

  struct Shown {
    std::string title, body;
    bool operator==(const Shown&) const = default;
  };
  std::vector<Shown> shown;
  bool notifications_fail = false;

  const AppConfig& config() const override { return config_; }
  std::shared_ptr<shell::Window> window(const std::string&) override { return nullptr; }
  Result<std::shared_ptr<shell::Window>> build_window(const shell::WindowSpec&) override {
    return unsupported();
  }
  Result<shell::MenuItemHandle> menu_item(const std::string&) override { return unsupported(); }
  Result<void> set_menu_bar(const std::vector<shell::MenuEntry>&) override { return unsupported(); }
  Result<void> build_tray(const shell::TraySpec&) override { return unsupported(); }
  std::shared_ptr<shell::TrayIcon> tray(const std::string&) override { return nullptr; }
  Result<void> open_url(const std::string&) override { return unsupported(); }
  Result<void> notify(const std::string& title, const std::string& body) override {
    shown.push_back({title, body});
    if (notifications_fail) return make_error("notifications are not allowed");
    return {};
  }
  void exit(int) override {}
  void post(std::function<void()> work) override { work(); }

 private:
  static Error unsupported() { return make_error("not supported by the test app"); }
  AppConfig config_;
};

}  // namespace quorvane::fakes

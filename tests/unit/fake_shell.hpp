/*
 * Recording fakes of the shell's window, menu item and tray interfaces, plus an application that
 * hands them out, so tray and window logic can be tested without a desktop.
 * FakeShellApp::build_tray creates the FakeTray and one FakeMenuItem per command entry, which tray
 * and menu_item return later. build_window creates FakeWindows and keeps the one labelled main.
 * Each fake guards its recorded state with its own mutex, and tests read what happened through the
 * accessors.
 */
#pragma once
// A stand-in shell for tests of the tray and window logic: windows, menu
// items and a tray icon that record what they are asked to do. Safe to drive
// from several threads (update_tray may come from a worker).
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "support/stub_app.hpp"

namespace quorvane::fakes {

class FakeWindow : public shell::Window {
 public:
  // Starts visible and focused by default, like a window already on screen.
  explicit FakeWindow(std::string label, bool visible = true, bool focused = true)
      : label_(std::move(label)), visible_(visible), focused_(focused) {}

  // What the window was asked to do, in order: "unminimize", "show",
  // "set_focus", "hide", "badge 12" / "badge none", "eval <script>", "load <url>".
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }
  void set_state(bool visible, bool focused) {
    std::lock_guard lock(mutex_);
    visible_ = visible;
    focused_ = focused;
  }
  bool visible() const {
    std::lock_guard lock(mutex_);
    return visible_;
  }
  std::optional<int64_t> badge() const {
    std::lock_guard lock(mutex_);
    return badge_;
  }

  // Faults.
  bool visibility_query_fails = false;
  // Unlike the recorded state, these flags and current_url are not guarded by mutex_, so tests set
  // them before the code under test runs.
  bool focus_query_fails = false;
  bool hide_fails = false;
  // url() returns this value as is; load_url only records the call and leaves it unchanged.
  std::string current_url = "https://quorvane.com/dashboard";

  std::string label() const override { return label_; }
  Result<void> show() override {
    // record takes the mutex itself, so it runs before the lock here, not under it; std::mutex is
    // not recursive.
    record("show");
    std::lock_guard lock(mutex_);
    visible_ = true;
    return {};
  }
  Result<void> hide() override {
    // The call is recorded even when it fails, and a failed hide leaves visible and focused
    // unchanged.
    record("hide");
    if (hide_fails) return make_error("hide refused");
    std::lock_guard lock(mutex_);
    visible_ = false;
    focused_ = false;
    return {};
  }
  Result<void> unminimize() override {
    record("unminimize");
    return {};
  }
  Result<void> set_focus() override {
    record("set_focus");
    std::lock_guard lock(mutex_);
    focused_ = true;
    return {};
  }
  Result<bool> is_visible() override {
    if (visibility_query_fails) return make_error("visibility unknown");
    std::lock_guard lock(mutex_);
    return visible_;
  }
  Result<bool> is_focused() override {
    if (focus_query_fails) return make_error("focus unknown");
    std::lock_guard lock(mutex_);
    return focused_;
  }
  Result<void> set_badge_count(std::optional<int64_t> count) override {
    // std::nullopt is recorded as "badge none" and stored as an empty badge, so badge() then
    // returns no value.
    record(count ? "badge " + std::to_string(*count) : "badge none");
    std::lock_guard lock(mutex_);
    badge_ = count;
    return {};
  }
  Result<std::string> url() override { return current_url; }
  Result<void> eval(const std::string& script) override {
    record("eval " + script);
    return {};
  }
  Result<void> load_url(const std::string& url) override {
    record("load " + url);
    return {};
  }

 private:
  // Appends under the mutex, so callers must not already hold mutex_.
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }

  mutable std::mutex mutex_;
  std::string label_;
  bool visible_;
  bool focused_;
  std::optional<int64_t> badge_;
  std::vector<std::string> calls_;
};

class FakeMenuItem : public shell::MenuItem {
 public:
  FakeMenuItem(std::string id, std::string label) : id_(std::move(id)), label_(std::move(label)) {}
  std::string id() const override { return id_; }
  Result<void> set_label(const std::string& label) override {
    std::lock_guard lock(mutex_);
    label_ = label;
    return {};
  }
  std::string label() const {
    std::lock_guard lock(mutex_);
    return label_;
  }

 private:
  mutable std::mutex mutex_;
  std::string id_;
  std::string label_;
};

class FakeTray : public shell::TrayIcon {
 public:
  explicit FakeTray(std::string id) : id_(std::move(id)) {}
  std::string id() const override { return id_; }
  // An empty optional is stored as is, so title() can tell an unset title from an empty string.
  Result<void> set_title(std::optional<std::string> title) override {
    std::lock_guard lock(mutex_);
    title_ = std::move(title);
    return {};
  }
  Result<void> set_tooltip(std::optional<std::string> tooltip) override {
    std::lock_guard lock(mutex_);
    tooltip_ = std::move(tooltip);
    return {};
  }
  std::optional<std::string> title() const {
    std::lock_guard lock(mutex_);
    return title_;
  }
  std::optional<std::string> tooltip() const {
    std::lock_guard lock(mutex_);
    return tooltip_;
  }

 private:
  mutable std::mutex mutex_;
  std::string id_;
  std::optional<std::string> title_;
  std::optional<std::string> tooltip_;
};

// An application whose tray and menu items are FakeTray / FakeMenuItem;
// subclasses may build real ones instead by overriding build_tray,
// tray and menu_item.
class FakeShellApp : public StubApp {
 public:
  explicit FakeShellApp(AppConfig config) : StubApp(std::move(config)) {}

  // The window labelled "main", or none when it is gone.
  void set_main_window(std::shared_ptr<FakeWindow> window) {
    std::lock_guard lock(mutex_);
    main_window_ = std::move(window);
  }
  std::shared_ptr<FakeWindow> main_window() const {
    std::lock_guard lock(mutex_);
    return main_window_;
  }
  std::vector<shell::WindowSpec> built_windows() const {
    std::lock_guard lock(mutex_);
    return built_windows_;
  }
  std::vector<int> exit_codes() const {
    std::lock_guard lock(mutex_);
    return exit_codes_;
  }
  std::vector<std::pair<std::string, std::string>> notifications() const {
    std::lock_guard lock(mutex_);
    return notifications_;
  }
  std::optional<shell::TraySpec> tray_spec() const {
    std::lock_guard lock(mutex_);
    return tray_spec_;
  }
  std::shared_ptr<FakeTray> fake_tray() const {
    std::lock_guard lock(mutex_);
    return fake_tray_;
  }
  // Null when build_tray has made no item with this id.
  std::shared_ptr<FakeMenuItem> fake_item(const std::string& id) const {
    std::lock_guard lock(mutex_);
    auto found = items_.find(id);
    return found == items_.end() ? nullptr : found->second;
  }

  // Also an unguarded field. When it is set, build_tray fails before recording anything, so
  // tray_spec, fake_tray and every item stay as they were.
  bool tray_build_fails = false;

  // Only "main" resolves, to the window set or built last under that label; any other label gives
  // null.
  std::shared_ptr<shell::Window> window(const std::string& label) override {
    std::lock_guard lock(mutex_);
    if (label == "main") return main_window_;
    return nullptr;
  }
  Result<std::shared_ptr<shell::Window>> build_window(const shell::WindowSpec& params) override {
    std::lock_guard lock(mutex_);
    built_windows_.push_back(params);
    auto window = std::make_shared<FakeWindow>(params.label);
    // A later main build replaces the earlier main window. Windows under other labels are recorded
    // in built_windows but are not kept for window().
    if (params.label == "main") main_window_ = window;
    return std::shared_ptr<shell::Window>(window);
  }
  // Items exist only after build_tray; before that, every id gives an error naming it.
  Result<shell::MenuItemHandle> menu_item(const std::string& id) override {
    std::lock_guard lock(mutex_);
    auto found = items_.find(id);
    if (found == items_.end()) return make_error("no menu item `" + id + "`");
    return shell::MenuItemHandle(found->second);
  }
  Result<void> set_menu_bar(const std::vector<shell::MenuEntry>&) override { return {}; }
  Result<void> build_tray(const shell::TraySpec& params) override {
    if (tray_build_fails) return make_error("no tray for you");
    std::lock_guard lock(mutex_);
    tray_spec_ = params;
    fake_tray_ = std::make_shared<FakeTray>(params.id);
    // Only Command entries become fake items, so menu_item fails for the ids of other kinds. A
    // repeated id keeps the last item built.
    for (const auto& entry : params.menu) {
      if (entry.kind == shell::MenuEntry::Kind::Command) {
        items_[entry.id] = std::make_shared<FakeMenuItem>(entry.id, entry.label);
      }
    }
    return {};
  }
  // Null unless the id equals the one given to the last successful build_tray.
  std::shared_ptr<shell::TrayIcon> tray(const std::string& id) override {
    std::lock_guard lock(mutex_);
    if (fake_tray_ && fake_tray_->id() == id) return fake_tray_;
    return nullptr;
  }
  Result<void> open_url(const std::string&) override { return {}; }
  Result<void> notify(const std::string& title, const std::string& body) override {
    std::lock_guard lock(mutex_);
    notifications_.emplace_back(title, body);
    return {};
  }
  // Records the code instead of exiting, so a test can see several exit requests in order.
  void exit(int code) override {
    std::lock_guard lock(mutex_);
    exit_codes_.push_back(code);
  }

 protected:
  // Protected, so subclasses can lock it too. It is not recursive, so an override must not hold it
  // while calling a base method that locks it.
  mutable std::mutex mutex_;

 private:
  std::shared_ptr<FakeWindow> main_window_;
  std::vector<shell::WindowSpec> built_windows_;
  std::vector<int> exit_codes_;
  std::vector<std::pair<std::string, std::string>> notifications_;
  std::optional<shell::TraySpec> tray_spec_;
  std::shared_ptr<FakeTray> fake_tray_;
  std::map<std::string, std::shared_ptr<FakeMenuItem>> items_;
};

// The configuration values the tray and window logic read.
inline AppConfig fake_config() {
  // Every field not set here keeps its default.
  AppConfig config;
  config.product_name = "Quorvane";
  config.bundle_identifier = "com.quorvane.desktop";
  config.product_domain = "quorvane.com";
  config.web_app_url = "https://quorvane.com";
  return config;
}

}  // namespace quorvane::fakes

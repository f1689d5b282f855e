// The application menu against the recording shell: every command item with
// its label, accelerator and what choosing it does, with the main window
// shown, hidden and gone.
#include "menu/app_menu.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "lib/accelerator.hpp"
#include "lib/spawn.hpp"
#include "unit/fake_shell.hpp"
#include "window/routes.hpp"

namespace quorvane {
namespace {

using fakes::FakeShellApp;
using fakes::FakeWindow;
using shell::MenuEntry;
using namespace std::chrono_literals;

class MenuApp : public FakeShellApp {
 public:
  MenuApp() : FakeShellApp(menu_config()) {}
  static AppConfig menu_config() {
    AppConfig config = fakes::fake_config();
    config.support_mail_address = "support@quorvane.com";
    return config;  // no update endpoint: a check ends at once with a notice
  }
  Result<void> open_url(const std::string& url) override {
    std::lock_guard lock(mutex_);
    opened_.push_back(url);
    return {};
  }
  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  std::vector<std::string> opened_;
};

// What an item does, as the recording shell sees it.
enum class Does { Route, Script, Mail, UpdateCheck };

struct Item {
  std::string submenu, id, label, accelerator, gtk_accelerator;
  Does does;
  std::string target;  // the path, the script or the address
};

const std::vector<Item>& items() {
  static const std::vector<Item> table = {
      {"Quorvane", "check_updates", "Check for Updates\u2026", "", "", Does::UpdateCheck, ""},
      {"Quorvane", "nav_settings", "Settings\u2026", "CmdOrCtrl+,", "<Control>comma", Does::Route,
       "/dashboard/settings"},
      {"File", "new_campaign", "New Campaign", "CmdOrCtrl+N", "<Control>n", Does::Route,
       "/dashboard/campaigns?dialog=new"},
      {"View", "reload", "Reload", "CmdOrCtrl+R", "<Control>r", Does::Script, "window.location.reload()"},
      {"View", "go_back", "Back", "CmdOrCtrl+[", "<Control>bracketleft", Does::Script,
       "window.history.back()"},
      {"View", "go_forward", "Forward", "CmdOrCtrl+]", "<Control>bracketright", Does::Script,
       "window.history.forward()"},
      {"Go", "nav_dashboard", "Dashboard", "CmdOrCtrl+1", "<Control>1", Does::Route, "/dashboard"},
      {"Go", "nav_inbox", "Inbox", "CmdOrCtrl+2", "<Control>2", Does::Route, "/dashboard/messages"},
      {"Go", "nav_campaigns", "Campaigns", "CmdOrCtrl+3", "<Control>3", Does::Route, "/dashboard/campaigns"},
      {"Go", "nav_contacts", "Contacts", "CmdOrCtrl+4", "<Control>4", Does::Route, "/dashboard/contacts"},
      {"Go", "nav_analytics", "Analytics", "CmdOrCtrl+5", "<Control>5", Does::Route, "/dashboard/analytics"},
      {"Go", "nav_ai_agent", "AI Agent", "CmdOrCtrl+6", "<Control>6", Does::Route, "/dashboard/ai-agent"},
      {"Go", "nav_integrations", "Integrations", "", "", Does::Route, "/integrations"},
      {"Help", "help_docs", "API Documentation", "", "", Does::Route, "/api/docs"},
      {"Help", "help_support", "Contact Support", "", "", Does::Mail, "mailto:support@quorvane.com"},
  };
  return table;
}

// The command entries of the built menu, with the title of their submenu.
std::vector<std::pair<std::string, MenuEntry>> commands(const std::vector<MenuEntry>& menu) {
  std::vector<std::pair<std::string, MenuEntry>> out;
  for (const auto& submenu : menu) {
    for (const auto& entry : submenu.children) {
      if (entry.kind == MenuEntry::Kind::Command) out.emplace_back(submenu.label, entry);
    }
  }
  return out;
}

// Work the menu hands to a thread (the update check) runs before
// handle_menu_event returns, so its effects can be checked right after.
class AppMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = set_thread_starter([](std::function<void()> work) { work(); });
  }
  void TearDown() override { set_thread_starter(previous_); }

 private:
  ThreadStarter previous_ = nullptr;
};

TEST_F(AppMenu, SubmenusInOrderWithTheStandardItems) {
  auto app = std::make_shared<MenuApp>();
  const auto menu = build_app_menu(app);
  std::vector<std::string> titles;
  for (const auto& submenu : menu) {
    EXPECT_EQ(submenu.kind, MenuEntry::Kind::Submenu);
    titles.push_back(submenu.label);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Quorvane", "File", "Edit", "View", "Go", "Window", "Help"}));

  // Each submenu as kinds and ids: "-" a separator, "*id" a standard item.
  auto shape = [](const MenuEntry& submenu) {
    std::vector<std::string> out;
    for (const auto& entry : submenu.children) {
      if (entry.kind == MenuEntry::Kind::Separator) out.push_back("-");
      if (entry.kind == MenuEntry::Kind::Standard) out.push_back("*" + entry.id);
      if (entry.kind == MenuEntry::Kind::Command) out.push_back(entry.id);
    }
    return out;
  };
  using Shape = std::vector<std::string>;
  EXPECT_EQ(shape(menu[0]), (Shape{"*about", "check_updates", "-", "nav_settings", "-", "*services", "-",
                                   "*hide", "*hide_others", "*show_all", "-", "*quit"}));
  EXPECT_EQ(menu[0].children[0].label, "About Quorvane");
  EXPECT_EQ(shape(menu[1]), (Shape{"new_campaign", "-", "*close_window"}));
  EXPECT_EQ(shape(menu[2]), (Shape{"*undo", "*redo", "-", "*cut", "*copy", "*paste", "*select_all"}));
  EXPECT_EQ(shape(menu[3]), (Shape{"reload", "-", "go_back", "go_forward", "-", "*fullscreen"}));
  EXPECT_EQ(shape(menu[5]), (Shape{"*minimize", "*zoom", "-", "*close_window"}));
}

TEST_F(AppMenu, EveryCommandHasItsLabelAcceleratorAndAction) {
  auto app = std::make_shared<MenuApp>();
  const auto built = commands(build_app_menu(app));
  ASSERT_EQ(built.size(), items().size());
  for (size_t i = 0; i < items().size(); ++i) {
    const Item& item = items()[i];
    SCOPED_TRACE(item.id);
    EXPECT_EQ(built[i].first, item.submenu);
    EXPECT_EQ(built[i].second.id, item.id);
    EXPECT_EQ(built[i].second.label, item.label);
    EXPECT_EQ(built[i].second.accelerator, item.accelerator);
    // What the GTK menu bar binds: nothing for items without one.
    EXPECT_EQ(gtk_accelerator_text(item.accelerator).value_or(""), item.gtk_accelerator);
    EXPECT_EQ(route_for(item.id).value_or(""), item.does == Does::Route ? item.target : "");
  }
}

// The main window shown on a product page, hidden on a product page, and
// showing something else (the start page): where routing goes through the
// page, where it loads the address, and what each item does to the window.
TEST_F(AppMenu, ChoosingAnItemWithTheWindowThere) {
  struct Window {
    const char* name;
    bool visible;
    std::string url;
  };
  const std::vector<Window> windows = {
      {"shown, product page", true, "https://quorvane.com/dashboard"},
      {"hidden, product page", false, "https://quorvane.com/dashboard/contacts"},
      {"shown, start page", true, "quorvane-app://localhost/index.html"},
  };
  for (const auto& w : windows) {
    for (const Item& item : items()) {
      SCOPED_TRACE(std::string(w.name) + ": " + item.id);
      auto app = std::make_shared<MenuApp>();
      auto window = std::make_shared<FakeWindow>("main", w.visible, w.visible);
      window->current_url = w.url;
      app->set_main_window(window);

      handle_menu_event(app, item.id);
      const auto calls = window->calls();
      switch (item.does) {
        case Does::Route: {
          const bool through_page = w.url.rfind("https://", 0) == 0;
          const std::string last = through_page ? "eval " + navigate_script(item.target)
                                                : "load https://quorvane.com" + item.target;
          ASSERT_FALSE(calls.empty());
          EXPECT_EQ(calls.back(), last);
          EXPECT_TRUE(window->visible());  // comes forward
          EXPECT_NE(std::find(calls.begin(), calls.end(), "set_focus"), calls.end());
          break;
        }
        case Does::Script:
          // Run in the page as it is; a hidden window stays hidden.
          EXPECT_EQ(calls, std::vector<std::string>{"eval " + item.target});
          EXPECT_EQ(window->visible(), w.visible);
          break;
        case Does::Mail:
          EXPECT_EQ(app->opened(), std::vector<std::string>{item.target});
          EXPECT_TRUE(calls.empty());
          break;
        case Does::UpdateCheck:
          ASSERT_FALSE(app->notifications().empty());
          EXPECT_EQ(app->notifications()[0].first, "Updates unavailable");
          EXPECT_TRUE(calls.empty());
          break;
      }
      EXPECT_TRUE(app->built_windows().empty());
    }
  }
}

TEST_F(AppMenu, ChoosingAnItemWithoutAWindow) {
  for (const Item& item : items()) {
    SCOPED_TRACE(item.id);
    auto app = std::make_shared<MenuApp>();
    handle_menu_event(app, item.id);
    const auto rebuilt = app->built_windows();
    if (item.does == Does::Route) {
      // The window is built again and routed to the path.
      ASSERT_EQ(rebuilt.size(), 1u);
      EXPECT_EQ(rebuilt[0].label, "main");
      auto window = app->main_window();
      ASSERT_NE(window, nullptr);
      ASSERT_FALSE(window->calls().empty());
      const std::string last = window->calls().back();
      EXPECT_TRUE(last == "eval " + navigate_script(item.target) ||
                  last == "load https://quorvane.com" + item.target)
          << last;
    } else {
      // Scripts, mail and the update check never bring a window back.
      EXPECT_TRUE(rebuilt.empty());
      EXPECT_EQ(app->main_window(), nullptr);
    }
    if (item.does == Does::Mail) {
      EXPECT_EQ(app->opened(), std::vector<std::string>{item.target});
    }
    if (item.does == Does::UpdateCheck) {
      EXPECT_FALSE(app->notifications().empty());
    }
  }
}

TEST_F(AppMenu, TrayAndUnknownIdsDoNothing) {
  for (const char* id : {"tray_inbox", "tray_open", "tray_quit", "tray_check_updates", "about", "quit", "",
                         "nav_", "NAV_INBOX"}) {
    SCOPED_TRACE(id);
    auto app = std::make_shared<MenuApp>();
    auto window = std::make_shared<FakeWindow>("main", false, false);
    app->set_main_window(window);
    handle_menu_event(app, id);
    EXPECT_TRUE(window->calls().empty());
    EXPECT_TRUE(app->opened().empty());
    EXPECT_TRUE(app->notifications().empty());
    EXPECT_TRUE(app->exit_codes().empty());
  }
}

}  // namespace
}  // namespace quorvane

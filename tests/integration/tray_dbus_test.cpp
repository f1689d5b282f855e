// The tray, the launcher badge and desktop notifications as the desktop sees
// them over the session bus, against stand-ins for the tray host, the
// notification daemon and a launcher listening for badges.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include "dbus_fixtures.hpp"
#include "notifications/reply_notifications.hpp"
#include "shell/dbus/desktop_notifications.hpp"
#include "shell/dbus/launcher_badge.hpp"
#include "shell/dbus/sni_tray.hpp"
#include "support/test_config.hpp"
#include "tray/tray.hpp"
#include "unit/fake_shell.hpp"

namespace quorvane {
namespace {

using nlohmann::json;
using shell::MenuEntry;
using shell::StatusNotifierTray;
using shell::TrayIconEvent;
using testing::GLibWarnings;
using testing::LineProcess;
using testing::pump_until;
using namespace std::chrono_literals;

// Starts from the fake config and swaps in the real 32 and 128 pixel icons as raw file bytes, the
// same files the icon test later decodes and compares pixel by pixel.
AppConfig tray_config() {
  AppConfig config = fakes::fake_config();
  config.icon_png_32 = testing::read_text(QUORVANE_SOURCE_DIR "/icons/32x32.png");
  config.icon_png_128 = testing::read_text(QUORVANE_SOURCE_DIR "/icons/128x128.png");
  return config;
}

// The recording shell with a real StatusNotifierItem tray in place of the fake one.
class SniApp : public fakes::FakeShellApp {
 public:
  SniApp() : FakeShellApp(tray_config()) { manage(std::make_shared<TrayHandles>()); }

  // tray_ is read and written only under mutex_, since update_tray reaches the shell from worker
  // threads in some of these tests.
  std::shared_ptr<StatusNotifierTray> sni() {
    std::lock_guard lock(mutex_);
    return tray_;
  }

  // Replaces the fake shell's tray with a real StatusNotifierTray built from the config's product
  // name and both icons; if creation fails the error is returned and tray_ is left unchanged.
  Result<void> build_tray(const shell::TraySpec& params) override {
    shell::SniTrayOptions options;
    options.product_name = config().product_name;
    options.icon_pngs = {config().icon_png_32, config().icon_png_128};
    auto built = StatusNotifierTray::create(params, options);
    if (!built) return built.error();
    std::lock_guard lock(mutex_);
    tray_ = built.value();
    return {};
  }
  // There is at most one tray: it matches only its own id, and any other id, or no tray at all,
  // yields nullptr.
  std::shared_ptr<shell::TrayIcon> tray(const std::string& id) override {
    std::lock_guard lock(mutex_);
    return tray_ && tray_->id() == id ? tray_ : nullptr;
  }
  // Menu items are resolved through the real tray; with no tray or an unknown id the result is an
  // error that names the id.
  Result<shell::MenuItemHandle> menu_item(const std::string& id) override {
    std::lock_guard lock(mutex_);
    if (auto item = tray_ ? tray_->item(id) : nullptr) return item;
    return make_error("no menu item `" + id + "`");
  }
  // Drops only the shell's reference; the tray itself goes away once the shared_ptrs handed out by
  // sni() are released too, as the watcher test does right after calling this.
  void drop_tray() {
    std::lock_guard lock(mutex_);
    tray_.reset();
  }

 private:
  std::shared_ptr<StatusNotifierTray> tray_;
};

// Finds the menu entry with that label anywhere in a GetLayout tree.
const json* find_label(const json& node, const std::string& label) {
  // Depth-first, root included: returns the first node in pre-order whose label matches, and a
  // node without a label compares as "".
  if (node["properties"].value("label", "") == label) return &node;
  for (const auto& child : node["children"]) {
    if (const json* found = find_label(child, label)) return found;
  }
  return nullptr;
}

// The host fixture sends byte arrays such as IconPixmap data as base64; the bytes are copied out
// so the GLib buffer can be freed at once.
std::vector<uint8_t> base64_bytes(const std::string& text) {
  gsize length = 0;
  guchar* data = g_base64_decode(text.c_str(), &length);
  std::vector<uint8_t> bytes(data, data + length);
  g_free(data);
  return bytes;
}

class TrayDbus : public ::testing::Test {
 protected:
  void SetUp() override {
    // Discards GLib warnings left by earlier tests, so the check in TearDown covers only this
    // test.
    GLibWarnings::instance().take();
    host_ = std::make_unique<LineProcess>(
        std::vector<std::string>{"/usr/bin/python3", testing::fixture_path("fake_tray_host.py")});
    ASSERT_TRUE(host_->started());
    auto ready = host_->next_line();
    // The host's first line is its ready signal; without it every later command would wait on a
    // process that is not serving.
    ASSERT_TRUE(ready.has_value()) << "the fake tray host did not start";
  }

  // Trays are released first while the host is still running, the host last; then any GLib warning
  // raised during the test fails it.
  void TearDown() override {
    if (app_) app_->drop_tray();
    app_.reset();
    direct_.reset();
    host_.reset();
    EXPECT_EQ(GLibWarnings::instance().take(), std::vector<std::string>{});
  }

  // One JSON request and answer with the host; a missing "ok" is recorded together with the
  // command and the answer, and the answer is returned either way.
  json host(json command) {
    json answer = host_->request(command);
    EXPECT_TRUE(answer.value("ok", false)) << command.dump() << " -> " << answer.dump();
    return answer;
  }

  json properties(const std::string& service) {
    return host({{"cmd", "properties"}, {"service", service}})["properties"];
  }
  json layout(const std::string& service) { return host({{"cmd", "layout"}, {"service", service}}); }

  // The application's tray built by build_tray, on the recording shell.
  std::shared_ptr<StatusNotifierTray> build_app_tray() {
    // Goes through the application's build_tray, which calls SniApp::build_tray, so the menu,
    // labels and handlers are the application's own.
    app_ = std::make_shared<SniApp>();
    EXPECT_TRUE(build_tray(app_).ok());
    return app_->sni();
  }

  std::unique_ptr<LineProcess> host_;
  std::shared_ptr<SniApp> app_;
  std::shared_ptr<StatusNotifierTray> direct_;
};

// ---- what a host reads ------------------------------------------------------------

TEST_F(TrayDbus, HostSeesTheItemItsIconAndTheTenEntryMenu) {
  host({{"cmd", "start_watcher"}});
  auto tray = build_app_tray();
  ASSERT_NE(tray, nullptr);
  // The name ends in the process id and a number, so several trays in one process get distinct
  // names, as the test that rebuilds the tray checks.
  EXPECT_TRUE(std::regex_match(tray->bus_name(), std::regex("org\\.kde\\.StatusNotifierItem-" +
                                                            std::to_string(getpid()) + "-[0-9]+")));

  json registered = host({{"cmd", "wait_registrations"}, {"count", 1}});
  ASSERT_EQ(registered["registrations"].size(), 1u);
  // The registration carries the item's bus name as its service.
  EXPECT_EQ(registered["registrations"][0]["service"], tray->bus_name());

  json props = properties(tray->bus_name());
  EXPECT_EQ(props["Id"], "quorvane-tray");
  EXPECT_EQ(props["Category"], "Communications");
  EXPECT_EQ(props["Status"], "Active");
  EXPECT_EQ(props["ItemIsMenu"], false);
  EXPECT_EQ(props["Menu"], tray->menu_path());
  // No title or tooltip before the first update.
  EXPECT_EQ(props["Title"], "Quorvane");
  EXPECT_EQ(props["XAyatanaLabel"], "");
  // The SNI tooltip is (icon name, icon pixmaps, title, text); all four are empty before any count
  // is shown.
  EXPECT_EQ(props["ToolTip"], json::array({"", json::array(), "", ""}));

  // Both embedded sizes, ARGB32 in network byte order, pixel for pixel.
  ASSERT_EQ(props["IconPixmap"].size(), 2u);
  for (const auto& image : props["IconPixmap"]) {
    // Each IconPixmap entry is [width, height, bytes]; the icons are square, so the width serves
    // as the side and the height must equal it.
    const int side = image[0];
    SCOPED_TRACE("icon " + std::to_string(side));
    EXPECT_EQ(image[1], side);
    const auto argb = base64_bytes(image[2]);
    // Four bytes per pixel: the 32 pixel icon must carry 32 * 32 * 4 = 4096 bytes.
    ASSERT_EQ(argb.size(), static_cast<size_t>(side * side * 4));
    const std::string file =
        QUORVANE_SOURCE_DIR "/icons/" + std::to_string(side) + "x" + std::to_string(side) + ".png";
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
    ASSERT_NE(pixbuf, nullptr);
    // Rows may be padded, so each pixel is found through the rowstride, and the channel count is 3
    // or 4 depending on whether the PNG has alpha.
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    const int rowstride = gdk_pixbuf_get_rowstride(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    bool all_same = true;
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        const guint8* rgba = pixels + y * rowstride + x * channels;
        // A PNG without an alpha channel is opaque, so its expected alpha byte is 0xff.
        const uint8_t alpha = channels == 4 ? rgba[3] : 0xff;
        const uint8_t* out = argb.data() + (y * side + x) * 4;
        // Expected order per pixel is A, R, G, B; a single flag keeps one mismatch from producing
        // thousands of failure messages.
        all_same = all_same && out[0] == alpha && out[1] == rgba[0] && out[2] == rgba[1] && out[3] == rgba[2];
      }
    }
    EXPECT_TRUE(all_same);
    g_object_unref(pixbuf);
  }

  json menu = layout(tray->bus_name());
  EXPECT_EQ(menu["menu"], tray->menu_path());
  const json& entries = menu["layout"]["children"];
  struct Expected {
    // Separators are matched by type alone; their other properties are not checked.
    std::string label;  // empty for a separator
    json shortcut;
  };
  const std::vector<Expected> expected = {
      {"Open Quorvane", nullptr},
      {"Inbox", nullptr},
      {"", nullptr},
      {"Campaigns", nullptr},
      {"Contacts", nullptr},
      {"Analytics", nullptr},
      {"", nullptr},
      {"Check for Updates\u2026", nullptr},
      {"", nullptr},
      {"Quit Quorvane", json::array({json::array({"Control", "q"})})},
  };
  ASSERT_EQ(entries.size(), expected.size()) << menu.dump();
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i + 1));
    const json& p = entries[i]["properties"];
    if (expected[i].label.empty()) {
      EXPECT_EQ(p.value("type", ""), "separator");
      continue;
    }
    EXPECT_EQ(p.value("label", ""), expected[i].label);
    // Missing type, enabled and visible properties take their defaults standard, true and true, so
    // an entry that omits them passes.
    EXPECT_NE(p.value("type", "standard"), "separator");
    EXPECT_NE(p.value("enabled", true), false);
    EXPECT_NE(p.value("visible", true), false);
    // Only Quit carries a shortcut, [["Control","q"]]; every other entry must carry none.
    EXPECT_EQ(p.contains("shortcut") ? p["shortcut"] : json(nullptr), expected[i].shortcut);
  }
}

TEST_F(TrayDbus, UnreadCountReachesTheHostFromAWorkerThread) {
  host({{"cmd", "start_watcher"}});
  auto tray = build_app_tray();
  auto window = std::make_shared<fakes::FakeWindow>("main");
  // The fake main window records the launcher badge that each update sets.
  app_->set_main_window(window);
  host({{"cmd", "wait_registrations"}, {"count", 1}});
  const json initial = layout(tray->bus_name());
  const json* inbox = find_label(initial["layout"], "Inbox");
  ASSERT_NE(inbox, nullptr);
  // Keeps Inbox's id so each case can check that relabeling changes the same entry rather than
  // replacing it.
  const int inbox_id = (*inbox)["id"];

  struct Case {
    int64_t count;
    std::string label, text_beside, tooltip;
    std::optional<int64_t> badge;
  };
  // 12 and 1 cover the plural and singular tooltip; 0 clears everything; -3 comes right after 0,
  // shows the same as 0 and so must change nothing.
  const std::vector<Case> cases = {
      {12, "Inbox (12)", "12", "Quorvane \u2014 12 new replies", 12},
      {1, "Inbox (1)", "1", "Quorvane \u2014 1 new reply", 1},
      {0, "Inbox", "", "Quorvane", std::nullopt},
      {-3, "Inbox", "", "Quorvane", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("count " + std::to_string(c.count));
    // Clears the recorded signals so each case waits only for the signals its own update sends.
    host({{"cmd", "clear_signals"}});
    bool done = false;
    // update_tray runs off the main thread, as the poller calls it, while the main loop is pumped
    // so any work handed to the main context can run.
    std::thread poller([&] {
      update_tray(app_, c.count);
      done = true;
    });
    pump_until([&] { return done; }, 10s);
    poller.join();

    if (c.count != -3) {  // -3 shows exactly what 0 showed: nothing to announce
      json title = host({{"cmd", "wait_signal"}, {"member", "XAyatanaNewLabel"}});
      // XAyatanaNewLabel carries (label, guide); the guide is always "" here.
      EXPECT_EQ(title["signals"][0]["args"], json::array({c.text_beside, ""}));
      host({{"cmd", "wait_signal"}, {"member", "NewTitle"}});
      host({{"cmd", "wait_signal"}, {"member", "NewToolTip"}});
      json changed = host({{"cmd", "wait_signal"}, {"member", "ItemsPropertiesUpdated"}});
      // Looks for the quoted new label anywhere in the dumped signal arguments.
      EXPECT_NE(changed["signals"][0]["args"].dump().find("\"" + c.label + "\""), std::string::npos)
          << changed.dump();
    }

    json props = properties(tray->bus_name());
    EXPECT_EQ(props["XAyatanaLabel"], c.text_beside);
    // With no count shown, the title falls back to the product name.
    EXPECT_EQ(props["Title"], c.text_beside.empty() ? "Quorvane" : c.text_beside);
    EXPECT_EQ(props["ToolTip"][2], c.tooltip);
    const json menu = layout(tray->bus_name());
    const json* item = find_label(menu["layout"], c.label);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ((*item)["id"], inbox_id);
    // The badge is the count for 12 and 1 and is cleared for 0 and -3.
    EXPECT_EQ(window->badge(), c.badge);
  }
  // Nothing about -3 reached the bus.
  EXPECT_EQ(host({{"cmd", "signals"}})["signals"], json::array());
}

// ---- clicks ------------------------------------------------------------------------

TEST_F(TrayDbus, PointerAndMenuEventsReachTheHandlers) {
  struct Seen {
    std::vector<TrayIconEvent> icon;
    std::vector<std::string> menu;
  };
  // Shared so the handlers, copied into the tray, keep the record alive for as long as the tray
  // might call them.
  auto seen = std::make_shared<Seen>();
  shell::TraySpec params;
  params.id = "events-tray";
  auto command = [](std::string id, std::string label) {
    MenuEntry entry;
    entry.id = std::move(id);
    entry.label = std::move(label);
    return entry;
  };
  MenuEntry separator;
  separator.kind = MenuEntry::Kind::Separator;
  MenuEntry standard;
  standard.kind = MenuEntry::Kind::Standard;
  standard.id = "quit";
  MenuEntry submenu;
  submenu.kind = MenuEntry::Kind::Submenu;
  submenu.label = "More";
  submenu.children = {command("nested_item", "Nested")};
  // Five entries: only the explicit Standard kind is expected to be left out, so the tray should
  // show four.
  params.menu = {command("first", "First"), separator, command("with_underscore", "Go_to"), standard,
                 submenu};
  params.on_icon_event = [seen](const TrayIconEvent& event) { seen->icon.push_back(event); };
  params.on_menu_event = [seen](const std::string& id) { seen->menu.push_back(id); };
  // Created directly rather than through the application, with no icons.
  auto created = StatusNotifierTray::create(params, {"Quorvane", {}, ""});
  ASSERT_TRUE(created.ok());
  direct_ = created.value();
  const std::string service = direct_->bus_name();
  // No watcher is running here, so the test waits for the item's bus name to appear instead of for
  // a registration.
  host({{"cmd", "wait_name"}, {"name", service}});

  // The primary click is a released left click; the secondary click opens
  // the menu on the host's side and is reported as a right click; middle
  // clicks and scrolling do nothing.
  for (const char* method : {"Activate", "ContextMenu", "SecondaryActivate"}) {
    // Activate, ContextMenu and SecondaryActivate, then a Scroll: only the first two produce
    // events, a left release and a right release, hence two events.
    host({{"cmd", "call"}, {"service", service}, {"method", method}, {"args", {10, 20}}});
  }
  host({{"cmd", "call"}, {"service", service}, {"method", "Scroll"}, {"args", {1, "vertical"}}});
  ASSERT_EQ(seen->icon.size(), 2u);
  EXPECT_EQ(seen->icon[0].kind, TrayIconEvent::Kind::Click);
  EXPECT_EQ(seen->icon[0].button, TrayIconEvent::Button::Left);
  EXPECT_EQ(seen->icon[0].state, TrayIconEvent::ButtonState::Up);
  EXPECT_EQ(seen->icon[1].button, TrayIconEvent::Button::Right);
  EXPECT_EQ(seen->icon[1].state, TrayIconEvent::ButtonState::Up);

  // The standard item has no place in the tray; the rest keeps its order,
  // with the underscore shown literally and the submenu nested.
  json menu = layout(service)["layout"];
  ASSERT_EQ(menu["children"].size(), 4u) << menu.dump();
  // In dbusmenu a single underscore marks a mnemonic, so a literal underscore is sent doubled.
  EXPECT_EQ(menu["children"][2]["properties"]["label"], "Go__to");
  EXPECT_EQ(menu["children"][3]["properties"]["children-display"], "submenu");
  ASSERT_EQ(menu["children"][3]["children"].size(), 1u);

  for (const char* label : {"Go__to", "Nested", "First"}) {
    // Clicks find entries by their displayed label, hence "Go__to"; the handler reports the
    // entry's id instead.
    host({{"cmd", "click"}, {"service", service}, {"label", label}});
  }
  // Menu clicks arrive asynchronously, so the main loop is pumped until all three ids are in; they
  // come back in click order.
  ASSERT_TRUE(pump_until([&] { return seen->menu.size() >= 3; }, 10s));
  EXPECT_EQ(seen->menu, (std::vector<std::string>{"with_underscore", "nested_item", "first"}));
}

TEST_F(TrayDbus, MenuOnThePrimaryClickLeavesActivateToTheHost) {
  auto clicks = std::make_shared<int>(0);
  shell::TraySpec params;
  params.id = "menu-tray";
  // With the menu on the primary click the item reports ItemIsMenu, leaving the host to open the
  // menu itself, and Activate must reach no handler.
  params.menu_on_left_click = true;
  params.on_icon_event = [clicks](const TrayIconEvent&) { ++*clicks; };
  auto created = StatusNotifierTray::create(params, {"Quorvane", {}, ""});
  ASSERT_TRUE(created.ok());
  direct_ = created.value();
  host({{"cmd", "wait_name"}, {"name", direct_->bus_name()}});
  EXPECT_EQ(properties(direct_->bus_name())["ItemIsMenu"], true);
  host({{"cmd", "call"}, {"service", direct_->bus_name()}, {"method", "Activate"}, {"args", {0, 0}}});
  EXPECT_EQ(*clicks, 0);
}

TEST_F(TrayDbus, ClicksDriveTheApplicationThroughTheTray) {
  host({{"cmd", "start_watcher"}});
  auto tray = build_app_tray();
  auto window = std::make_shared<fakes::FakeWindow>("main", false, false);
  app_->set_main_window(window);
  const std::string service = tray->bus_name();
  host({{"cmd", "wait_registrations"}, {"count", 1}});
  auto activate = [&](const char* method) {
    host({{"cmd", "call"}, {"service", service}, {"method", method}, {"args", {5, 5}}});
  };

  activate("Activate");  // hidden: comes forward
  EXPECT_TRUE(window->visible());
  activate("ContextMenu");  // the menu opens; the window stays
  EXPECT_TRUE(window->visible());
  activate("Activate");  // in front and focused: hides
  EXPECT_FALSE(window->visible());

  // Clears the recorded calls so only what the Inbox click does is searched.
  window->clear_calls();
  host({{"cmd", "click"}, {"service", service}, {"label", "Inbox"}});
  ASSERT_TRUE(pump_until(
      [&] {
        for (const auto& call : window->calls()) {
          // The Inbox entry leads the window to a page under /dashboard/messages and brings the
          // window forward.
          if (call.find("/dashboard/messages") != std::string::npos) return true;
        }
        return false;
      },
      10s));
  EXPECT_TRUE(window->visible());

  host({{"cmd", "click"}, {"service", service}, {"label", "Quit Quorvane"}});
  // The fake shell records the exit code instead of ending the process.
  ASSERT_TRUE(pump_until([&] { return !app_->exit_codes().empty(); }, 10s));
  EXPECT_EQ(app_->exit_codes(), std::vector<int>{0});
}

// ---- registration with the watcher ----------------------------------------------

TEST_F(TrayDbus, LateWatcherGetsExactlyOneRegistration) {
  auto tray = build_app_tray();
  host({{"cmd", "wait_name"}, {"name", tray->bus_name()}});
  // No watcher exists yet, so nothing has been registered.
  EXPECT_EQ(host({{"cmd", "registrations"}})["registrations"], json::array());

  host({{"cmd", "start_watcher"}});
  host({{"cmd", "wait_registrations"}, {"count", 1}});
  // A round trip to the item and a pause: a second registration would be here by now.
  properties(tray->bus_name());
  // Pumps the main loop for 300ms so a late second registration would have time to arrive.
  testing::drain_for(300ms);
  json registrations = host({{"cmd", "registrations"}})["registrations"];
  ASSERT_EQ(registrations.size(), 1u);
  EXPECT_EQ(registrations[0]["service"], tray->bus_name());
}

TEST_F(TrayDbus, RestartedWatcherGetsRegisteredAgain) {
  host({{"cmd", "start_watcher"}});
  auto tray = build_app_tray();
  host({{"cmd", "wait_registrations"}, {"count", 1}});
  host({{"cmd", "stop_watcher"}});
  host({{"cmd", "start_watcher"}});
  json registrations = host({{"cmd", "wait_registrations"}, {"count", 2}})["registrations"];
  ASSERT_EQ(registrations.size(), 2u);
  EXPECT_EQ(registrations[1]["service"], tray->bus_name());
  // The second registration must come from the second run of the watcher.
  EXPECT_EQ(registrations[1]["generation"], 2);
}

TEST_F(TrayDbus, WithoutAWatcherTheTrayStillWorksAndLeavesCleanly) {
  auto tray = build_app_tray();
  const std::string service = tray->bus_name();
  host({{"cmd", "wait_name"}, {"name", service}});
  // Without a watcher, an update still reaches the item's own properties and its menu.
  update_tray(app_, 3);
  EXPECT_EQ(properties(service)["XAyatanaLabel"], "3");
  const json menu = layout(service);
  ASSERT_NE(find_label(menu["layout"], "Inbox (3)"), nullptr);

  // Dropping the tray gives up its name and its object, so another can follow.
  app_->drop_tray();
  tray.reset();
  // Waits until the old name has no owner any more.
  host({{"cmd", "wait_name"}, {"name", service}, {"owned", false}});
  auto again = build_app_tray();
  ASSERT_NE(again, nullptr);
  // The new tray gets a fresh name, not the one just given up.
  EXPECT_NE(again->bus_name(), service);
  host({{"cmd", "wait_name"}, {"name", again->bus_name()}});
}

TEST_F(TrayDbus, MenuThatCannotBeShownIsRefused) {
  MenuEntry first;
  first.id = "same";
  first.label = "One";
  MenuEntry second = first;
  second.label = "Two";
  MenuEntry unnamed;
  unnamed.label = "No id";
  shell::TraySpec duplicate{"dup", {first, second}, false, {}, {}};
  shell::TraySpec missing{"missing", {unnamed}, false, {}, {}};
  // Two entries sharing an id, and an entry without an id, are both refused when the tray is
  // created.
  EXPECT_FALSE(StatusNotifierTray::create(duplicate, {}).ok());
  EXPECT_FALSE(StatusNotifierTray::create(missing, {}).ok());
}

// ---- launcher badge -------------------------------------------------------------------

TEST(LauncherBadge, CountIsShownThenRemoved) {
  GLibWarnings::instance().take();
  LineProcess listener({"/usr/bin/python3", testing::fixture_path("badge_listener.py")});
  ASSERT_EQ(listener.next_line(), "READY");

  struct Case {
    std::optional<int64_t> count;
    int64_t shown;
    bool visible;
  };
  const std::vector<Case> cases = {
      {12, 12, true}, {std::nullopt, 0, false}, {1, 1, true}, {0, 0, false}, {-2, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count ? std::to_string(*c.count) : "none");
    // The listener prints one JSON line per badge update it receives, read back in order.
    shell::publish_launcher_badge("com.quorvane.desktop", c.count);
    auto line = listener.next_line();
    ASSERT_TRUE(line.has_value());
    json update = json::parse(*line);
    EXPECT_EQ(update["app_uri"], "application://com.quorvane.desktop.desktop");
    EXPECT_EQ(update["properties"]["count"], c.shown);
    EXPECT_EQ(update["properties"]["count-visible"], c.visible);
  }
  EXPECT_EQ(GLibWarnings::instance().take(), std::vector<std::string>{});
}

// ---- notifications ----------------------------------------------------------------------

TEST(DesktopNotifications, DaemonReceivesTitleAndBody) {
  GLibWarnings::instance().take();
  // The fake daemon logs each notification as a JSON line in this temporary directory; the log and
  // directory are removed once the daemon has gone at the end of the scope.
  gchar* dir = g_dir_make_tmp("quorvane-notify-XXXXXX", nullptr);
  ASSERT_NE(dir, nullptr);
  const std::string log = std::string(dir) + "/notify.jsonl";
  {
    LineProcess daemon(
        {"/usr/bin/python3", testing::fixture_path("fake_notification_daemon.py"), "--log", log});
    ASSERT_EQ(daemon.next_line(), "READY");

    ASSERT_TRUE(shell::send_desktop_notification("Quorvane", "com.quorvane.desktop", "Reply from Ann Lee",
                                                 "Re: pricing")
                    .ok());
    // Text from the backend that is not valid UTF-8 is repaired, not dropped.
    ASSERT_TRUE(shell::send_desktop_notification("Quorvane", "", "Reply from \xff", "body \xc3").ok());
    // The daemon writes its log asynchronously, so the test waits until both lines are in.
    ASSERT_TRUE(pump_until([&] { return testing::json_lines(log).size() >= 2; }, 15s));

    const auto lines = testing::json_lines(log);
    const json& first = lines[0];
    EXPECT_EQ(first["app_name"], "Quorvane");
    EXPECT_EQ(first["replaces_id"], 0);
    EXPECT_EQ(first["app_icon"], "");
    EXPECT_EQ(first["summary"], "Reply from Ann Lee");
    EXPECT_EQ(first["body"], "Re: pricing");
    EXPECT_EQ(first["actions"], json::array());
    EXPECT_EQ(first["hints"], json({{"desktop-entry", "com.quorvane.desktop"}}));
    // No replaced notification, no icon, no actions, and -1 for the server's default timeout.
    EXPECT_EQ(first["expire_timeout"], -1);

    const json& second = lines[1];
    EXPECT_EQ(second["summary"], "Reply from \uFFFD");
    EXPECT_EQ(second["body"], "body \uFFFD");
    EXPECT_EQ(second["hints"], json::object());
  }
  g_unlink(log.c_str());
  g_rmdir(dir);
  g_free(dir);
  EXPECT_EQ(GLibWarnings::instance().take(), std::vector<std::string>{});
}

// The same call as a real daemon sees it: dunst prints every notification
// it shows, as its summary and body lines.
TEST(DesktopNotifications, ARealDaemonShowsTitleAndBody) {
  gchar* dunst = g_find_program_in_path("dunst");
  if (dunst == nullptr) GTEST_SKIP() << "dunst is not installed";
  LineProcess daemon({dunst, "-print"});
  g_free(dunst);
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  // dunst needs a moment to own the notification name; a notification sent earlier would find no
  // daemon.
  ASSERT_TRUE(pump_until([&] { return testing::name_has_owner(bus, "org.freedesktop.Notifications"); }, 15s));

  ASSERT_TRUE(shell::send_desktop_notification("Quorvane", "com.quorvane.desktop", "Reply from Ann Lee",
                                               "Re: pricing")
                  .ok());
  std::vector<std::string> shown;
  // Reads until the body line, or until 10s pass with no line.
  while (auto line = daemon.next_line(10s)) {
    shown.push_back(*line);
    if (line->find("body:") != std::string::npos) break;
  }
  const auto printed = [&](const std::string& text) {
    return std::any_of(shown.begin(), shown.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(printed("appname: 'Quorvane'"));
  EXPECT_TRUE(printed("summary: 'Reply from Ann Lee'"));
  EXPECT_TRUE(printed("body: 'Re: pricing'"));
  daemon.terminate();
  g_object_unref(bus);
}

// Texts from outside, as a real daemon that reads body markup shows them:
// written as they are, and a planted link is no link.
TEST(DesktopNotifications, OutsideTextsShowAsWrittenWhereTheBodyIsMarkup) {
  gchar* dunst = g_find_program_in_path("dunst");
  if (dunst == nullptr) GTEST_SKIP() << "dunst is not installed";
  LineProcess daemon({dunst, "-print"});
  g_free(dunst);
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  ASSERT_TRUE(pump_until([&] { return testing::name_has_owner(bus, "org.freedesktop.Notifications"); }, 15s));

  // The sender's label is the part before its first "<"; the subject is taken whole.
  const ReplyRow row{"r1", "  Q&A <draft> <a href=\"https://evil.test/\">open</a> ", std::nullopt,
                     "Q&A -> R&D <ann@example.test>"};
  // The sender's label becomes the title; the subject goes into the body.
  const std::vector<NotificationText> texts = reply_notifications({row}, {}, "Quorvane");
  ASSERT_EQ(texts.size(), 1u);
  ASSERT_EQ(texts[0].title, "Reply from Q&A -> R&D");
  ASSERT_TRUE(
      shell::send_desktop_notification("Quorvane", "com.quorvane.desktop", texts[0].title, texts[0].body)
          .ok());
  // dunst prints what it received, then what it shows ("formatted", its
  // markup: the summary it escapes itself, the body as sent) and the links
  // it found in it.
  std::string printed;
  while (auto line = daemon.next_line(10s)) {
    printed += *line + "\n";
    if (line->find("actions:") != std::string::npos) break;
  }
  // Every &, < and > in the body reaches dunst as an entity, so the planted anchor is shown as
  // text.
  EXPECT_NE(printed.find("formatted: '<b>Reply from Q&amp;A -&gt; R&amp;D</b>\n"
                         "Q&amp;A &lt;draft&gt; &lt;a href=\"https://evil.test/\"&gt;open&lt;/a&gt;'"),
            std::string::npos)
      << printed;
  // dunst lists an anchor as "[its text] address"; an address it merely
  // finds in the text is listed bare.
  const size_t urls = printed.find("urls:");
  ASSERT_NE(urls, std::string::npos) << printed;
  // Searches only after "urls:", so "[open]" could match only an anchor dunst found in the body.
  EXPECT_EQ(printed.find("[open]", urls), std::string::npos) << "a link was made: " << printed;
  daemon.terminate();
  g_object_unref(bus);
}

TEST(DesktopNotifications, MissingDaemonIsNotAnError) {
  GLibWarnings::instance().take();
  // With no notification daemon expected on the bus, sending still succeeds and, within 200ms,
  // raises no GLib warnings.
  EXPECT_TRUE(shell::send_desktop_notification("Quorvane", "com.quorvane.desktop", "Title", "Body").ok());
  testing::drain_for(200ms);
  EXPECT_EQ(GLibWarnings::instance().take(), std::vector<std::string>{});
}

// ---- no session bus at all -----------------------------------------------------------------

// Runs in a child process whose session bus address leads nowhere.
TEST(NoSessionBusChild, EverythingIsInert) {
  // The environment variable keeps the normal run from executing this; only the parent test sets
  // it.
  if (g_getenv("QUORVANE_NO_BUS_CHILD") == nullptr) GTEST_SKIP() << "runs only as the child of NoSessionBus";
  auto app = std::make_shared<SniApp>();
  ASSERT_TRUE(build_tray(app).ok());
  auto tray = app->sni();
  // An empty bus name shows the tray never got onto a bus.
  EXPECT_EQ(tray->bus_name(), "");
  update_tray(app, 5);
  // Calls on the busless tray still report success.
  EXPECT_TRUE(tray->set_title(std::nullopt).ok());
  shell::publish_launcher_badge("com.quorvane.desktop", 5);
  EXPECT_TRUE(shell::send_desktop_notification("Quorvane", "com.quorvane.desktop", "Title", "Body").ok());
  testing::drain_for(100ms);
  app->drop_tray();
}

TEST(NoSessionBus, TrayBadgeAndNotificationsStayQuiet) {
  gchar* self = g_file_read_link("/proc/self/exe", nullptr);
  ASSERT_NE(self, nullptr);
  // Runs only the child test, in a new copy of this test binary.
  const gchar* argv[] = {self, "--gtest_filter=NoSessionBusChild.*", nullptr};
  gchar** env = g_get_environ();
  // The address names a socket that does not exist, so every attempt to reach the session bus
  // fails.
  env = g_environ_setenv(env, "DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvane-test-bus", TRUE);
  env = g_environ_setenv(env, "QUORVANE_NO_BUS_CHILD", "1", TRUE);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  GError* error = nullptr;
  // Waits for the child, capturing its stdout and stderr.
  ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv), env, G_SPAWN_DEFAULT, nullptr, nullptr, &out,
                           &err, &status, &error));
  EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << out;
  // Exactly one passed test shows the child really ran; a skipped child would pass with zero
  // tests.
  EXPECT_NE(std::string(out).find("[  PASSED  ] 1 test"), std::string::npos) << out;
  // Empty stderr: the busless child printed no GLib warnings or errors.
  EXPECT_EQ(std::string(err), "");
  g_free(out);
  g_free(err);
  g_strfreev(env);
  g_free(self);
}

}  // namespace
}  // namespace quorvane

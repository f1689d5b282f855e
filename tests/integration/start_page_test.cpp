// The built-in start page in the real window: it probes the web app's host,
// replaces itself with the dashboard, or shows the offline panel and keeps
// trying; and it is drawn in the system's colour scheme from the start.
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "shell/gtk/web_window.hpp"
#include "support/test_app.hpp"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

const char* const START_PAGE = "quorvane-app://localhost/index.html";
const char* const DOMAIN = "quorvane.test";

AppConfig config_for(const TempDir& dir, const std::string& web_app_url) {
  Result<AppConfig> config =
      make_test_config({{"data_root", dir.path()}, {"web_app_url", web_app_url}, {"product_domain", DOMAIN}});
  EXPECT_TRUE(config.ok()) << (config.ok() ? "" : config.error().message);
  return config.value();
}

// The web-app stand-in with its request log.
class WebApp {
 public:
  explicit WebApp(std::vector<std::string> extra = {}) : log_(dir_.path() + "/requests.jsonl") {
    std::vector<std::string> argv = {
        "/usr/bin/python3", fixture_path("webapp_standin.py"), "--port", "0", "--log", log_};
    argv.emplace_back("--exit-with-parent");  // no stray server if this test crashes
    argv.insert(argv.end(), extra.begin(), extra.end());
    server_ = std::make_unique<ServerProcess>(argv);
  }
  int port() const { return server_->port(); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port()); }
  std::vector<nlohmann::json> requests() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);)
      out.push_back(nlohmann::json::parse(line, nullptr, false));
    return out;
  }

 private:
  TempDir dir_;
  std::string log_;
  std::unique_ptr<ServerProcess> server_;
};

// What the start page shows, read from the page itself. "Shown" means
// actually displayed, not merely lacking an attribute.
struct PageState {
  int attempts = 0;
  bool loading = false;
  bool offline = false;
  bool busy = false;  // the retry button is disabled
  std::string status;
};

const char* const READ_STATE = R"JS(
  const shown = (id) => getComputedStyle(document.getElementById(id)).display !== "none";
  return { attempts, loading: shown("loading"), offline: shown("offline"),
           busy: document.getElementById("retry").disabled,
           status: document.getElementById("status").textContent };
)JS";

std::optional<PageState> read_state(shell::Window& window) {
  Result<nlohmann::json> value = run_js(window, READ_STATE, 5s);
  if (!value || !value.value().is_object()) return std::nullopt;
  const auto& json = value.value();
  return PageState{json["attempts"].get<int>(), json["loading"].get<bool>(), json["offline"].get<bool>(),
                   json["busy"].get<bool>(), json["status"].get<std::string>()};
}

std::optional<PageState> wait_for_state(shell::Window& window,
                                        const std::function<bool(const PageState&)>& wanted,
                                        std::chrono::milliseconds timeout) {
  std::optional<PageState> state;
  wait_until(
      [&] {
        state = read_state(window);
        return state && wanted(*state);
      },
      timeout);
  if (state && wanted(*state)) return state;
  return std::nullopt;
}

int probe_count(const WebApp& web_app) {
  int count = 0;
  for (const auto& request : web_app.requests()) {
    if (request.value("path", "").rfind("/robots.txt", 0) == 0) ++count;
  }
  return count;
}

// The web processes this test program started (its children), by pid.
std::vector<pid_t> our_web_processes() {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string stat = read_text(entry.path().string() + "/stat");
    const auto name_end = stat.rfind(')');
    if (stat.find("(WebKitWebProces") == std::string::npos || name_end == std::string::npos) continue;
    // after the name: state, then the parent's pid
    const std::string rest = stat.substr(name_end + 2);
    if (std::stoi(rest.substr(rest.find(' ') + 1)) == getpid()) found.push_back(std::stoi(stat));
  }
  return found;
}

bool is_offline(const PageState& state) { return state.offline; }

// Runs body on the start page once its offline panel is up (nothing listens
// at the web app's address).
void on_offline_start_page(const std::function<void(shell::Window&)>& body) {
  TempDir dir;
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(unused_port());
  run_app(config_for(dir, nowhere), [&](const shell::AppHandle& app) {
    auto window = app->window("main");
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_for_state(*window, is_offline, 30s));
    body(*window);
  });
}

void keep_snapshot(shell::Window& window, const std::string& name) {
  const std::string dir = std::string(QUORVANE_BINARY_DIR) + "/test-output";
  g_mkdir_with_parents(dir.c_str(), 0755);
  EXPECT_TRUE(save_snapshot(window, dir + "/start_page_" + name + ".png")) << name;
}

}  // namespace

// Any answer from the host, whatever its status, sends the window on to the
// dashboard, and the start page leaves no trace in the history.
TEST(StartPage, ReachableHostReplacesThePageWithTheDashboard) {
  for (const char* status : {"200", "404", "500"}) {
    SCOPED_TRACE(std::string("probe answered with ") + status);
    WebApp web_app({"--robots-status", status});
    ASSERT_GT(web_app.port(), 0);
    TempDir dir;
    const auto started = std::chrono::system_clock::now();
    run_app(config_for(dir, web_app.url()), [&](const shell::AppHandle& app) {
      auto window = app->window("main");
      ASSERT_TRUE(window);
      ASSERT_TRUE(wait_for_url_prefix(*window, web_app.url() + "/dashboard", 30s));
      EXPECT_EQ(window->url().value(), web_app.url() + "/dashboard");
      EXPECT_EQ(eval_js(*window, "history.length").value(), 1) << "the start page stayed in the history";
    });

    const auto requests = web_app.requests();
    ASSERT_GE(requests.size(), 2u);
    // The probe carries the current time so that no cached answer passes for a live one.
    std::smatch match;
    const std::string probe = requests[0].value("path", "");
    ASSERT_TRUE(std::regex_match(probe, match, std::regex(R"(/robots\.txt\?t=(\d+))"))) << probe;
    const auto sent = std::chrono::system_clock::time_point(std::chrono::milliseconds(std::stoll(match[1])));
    EXPECT_GE(sent, started - 1s);
    EXPECT_LE(sent, std::chrono::system_clock::now());
    EXPECT_EQ(requests[0].value("method", ""), "GET");
    EXPECT_EQ(requests[1].value("path", ""), "/dashboard");
    EXPECT_EQ(probe_count(web_app), 1);
  }
}

// The window opens its connection to the web app while the start page is
// still loading: the probe finds it open and the web app's page comes over
// the same one. Opening it requests nothing.
TEST(StartPage, TheWebAppsConnectionIsOpenBeforeThePageAsks) {
  WebApp web_app;
  ASSERT_GT(web_app.port(), 0);
  TempDir dir;
  run_app(config_for(dir, web_app.url()), [&](const shell::AppHandle& app) {
    auto window = app->window("main");
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_for_url_prefix(*window, web_app.url() + "/dashboard", 30s));
  });

  const auto requests = web_app.requests();
  ASSERT_GE(requests.size(), 2u);
  std::smatch match;
  const std::string probe = requests[0].value("path", "");
  ASSERT_TRUE(std::regex_match(probe, match, std::regex(R"(/robots\.txt\?t=(\d+))"))) << probe;
  const double asked_at = std::stod(match[1]) / 1000;
  ASSERT_TRUE(requests[0]["opened"].is_number());
  EXPECT_LT(requests[0]["opened"].get<double>(), asked_at) << "the connection was opened when the page asked";
  EXPECT_EQ(requests[1].value("path", ""), "/dashboard");
  EXPECT_EQ(requests[1]["connection"], requests[0]["connection"]) << "the web app came over a new connection";
}

// A load asked for by our own code before the start page is up is not taken
// for the connection's warm-up load, even at the same address.
TEST(StartPage, ANativeLoadOfTheWebAppsRootBeforeTheStartPageIsUpGoesThrough) {
  WebApp web_app;
  ASSERT_GT(web_app.port(), 0);
  TempDir dir;
  const std::string root = web_app.url() + "/";
  run_app(config_for(dir, web_app.url()), [&](const shell::AppHandle& app) {
    auto window = app->window("main");
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->load_url(root).ok());
    EXPECT_TRUE(wait_until(
        [&] {
          for (const auto& request : web_app.requests())
            if (request.value("path", "") == "/") return true;
          return false;
        },
        30s))
        << "the web app's root was never asked for";
  });
}

// Instant failures: the offline panel, its texts, and a new attempt 5 s after
// each failure, with the panel kept and the button disabled meanwhile.
TEST(StartPage, UnreachableHostShowsTheOfflinePanelAndRetriesEveryFiveSeconds) {
  TempDir dir;
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(unused_port());
  run_app(config_for(dir, nowhere), [&](const shell::AppHandle& app) {
    auto window = app->window("main");
    ASSERT_TRUE(window);
    auto first = wait_for_state(
        *window, [](const PageState& s) { return s.offline; }, 30s);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->attempts, 1);
    EXPECT_FALSE(first->loading);
    EXPECT_FALSE(first->busy);
    EXPECT_EQ(first->status, "");

    const auto texts = run_js(*window, R"JS(
      const text = (selector) => document.querySelector(selector).textContent;
      return [text("#offline h1"), text("#offline p"), text("#retry")];
    )JS");
    ASSERT_TRUE(texts.ok());
    EXPECT_EQ(texts.value(),
              nlohmann::json::array({"Can't reach Quorvane",
                                     "You appear to be offline, or quorvane.test isn't responding. "
                                     "The app will keep trying automatically.",
                                     "Try again"}));

    // Every change of the button, as the page saw it at that moment.
    ASSERT_TRUE(run_js(*window, R"JS(
      const shown = (id) => getComputedStyle(document.getElementById(id)).display !== "none";
      window.__changes = [];
      new MutationObserver(() => window.__changes.push({
        attempts, busy: retry.disabled, at: performance.now(), status: statusLine.textContent,
        loading: shown("loading"), offline: shown("offline"), opacity: getComputedStyle(retry).opacity,
      })).observe(retry, { attributes: true, attributeFilter: ["disabled"] });
      return true;
    )JS")
                    .ok());
    nlohmann::json changes;
    ASSERT_TRUE(wait_until(
        [&] {
          changes = eval_js(*window, "window.__changes").value_or(nlohmann::json::array());
          return changes.size() >= 4;
        },
        30s))
        << changes.dump();

    struct Expected {
      int attempts;
      bool busy;
      const char* status;
      const char* opacity;
    };
    const Expected expected[] = {
        {2, true, "", "0.6"},
        {2, false, "Last checked just now (attempt 2)", "1"},
        {3, true, "", "0.6"},
        {3, false, "Last checked just now (attempt 3)", "1"},
    };
    for (size_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(changes[i].dump());
      EXPECT_EQ(changes[i]["attempts"], expected[i].attempts);
      EXPECT_EQ(changes[i]["busy"], expected[i].busy);
      EXPECT_EQ(changes[i]["status"], expected[i].status);
      EXPECT_EQ(changes[i]["opacity"], expected[i].opacity);
      EXPECT_EQ(changes[i]["offline"], true) << "the offline panel must stay while trying again";
      EXPECT_EQ(changes[i]["loading"], false);
    }
    // Timers never fire early; a late one on a busy machine is tolerated.
    const double pause = changes[2]["at"].get<double>() - changes[1]["at"].get<double>();
    EXPECT_GE(pause, 4990);
    EXPECT_LE(pause, 9000);
    keep_snapshot(*window, "offline");
  });
}

// The page comes with the window's first load, yet it is the page at its
// address: our origin, a secure context, and Reload shows it afresh.
TEST(StartPage, IsThePageAtItsAddressAndReloadsAsSuch) {
  on_offline_start_page([](shell::Window& window) {
    const char* const WHERE = "return [location.href, location.origin, isSecureContext, typeof reloaded];";
    EXPECT_EQ(run_js(window, WHERE).value(),
              nlohmann::json::array({START_PAGE, "quorvane-app://localhost", true, "undefined"}));

    ASSERT_TRUE(window.eval("window.reloaded = false; window.location.reload();").ok());  // View > Reload
    ASSERT_TRUE(wait_until([&] {
      Result<nlohmann::json> where = run_js(window, WHERE, 5s);
      return where.ok() && where.value()[3] == "undefined";
    })) << "the page was not loaded again";
    EXPECT_EQ(run_js(window, WHERE).value(),
              nlohmann::json::array({START_PAGE, "quorvane-app://localhost", true, "undefined"}));
    EXPECT_EQ(window.url().value(), START_PAGE);
    const auto again = wait_for_state(window, is_offline, 30s);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->attempts, 1) << "a fresh page counts its attempts from one";
  });
}

// A web process that dies (out of memory, a crash) takes the page with it;
// the window loads the start page afresh in a new one.
TEST(StartPage, ComesBackWhenTheWebProcessDies) {
  on_offline_start_page([](shell::Window& window) {
    ASSERT_TRUE(window.eval("window.before = true;").ok());
    const std::vector<pid_t> web = our_web_processes();
    ASSERT_EQ(web.size(), 1u);
    ASSERT_EQ(kill(web[0], SIGKILL), 0);

    ASSERT_TRUE(wait_until(
        [&] {
          const std::vector<pid_t> now = our_web_processes();
          return now.size() == 1 && now[0] != web[0];
        },
        20s))
        << "no new web process";
    const auto again = wait_for_state(window, is_offline, 30s);
    ASSERT_TRUE(again) << "the start page did not come back";
    EXPECT_EQ(again->attempts, 1);
    EXPECT_EQ(run_js(window, "return [location.href, typeof before];").value(),
              nlohmann::json::array({START_PAGE, "undefined"}));
  });
}

// A probe that hangs for 6 s and then fails, so an attempt is still under
// way when the next automatic one would be due.
TEST(StartPage, TryAgainAndNetworkBackReplaceThePendingAttempt) {
  WebApp web_app({"--drop-robots", "6"});
  ASSERT_GT(web_app.port(), 0);
  TempDir dir;
  run_app(config_for(dir, web_app.url()), [&](const shell::AppHandle& app) {
    auto window = app->window("main");
    ASSERT_TRUE(window);
    auto loading = wait_for_state(
        *window, [](const PageState& s) { return s.attempts == 1; }, 30s);
    ASSERT_TRUE(loading);
    EXPECT_TRUE(loading->loading);
    EXPECT_FALSE(loading->offline);

    auto offline = wait_for_state(
        *window, [](const PageState& s) { return s.offline && !s.busy; }, 30s);
    ASSERT_TRUE(offline);
    EXPECT_EQ(offline->attempts, 1);
    EXPECT_EQ(offline->status, "");

    // A real click while the automatic attempt is pending: one attempt now...
    ASSERT_TRUE(click_element(*window, "#retry"));
    auto trying = wait_for_state(
        *window, [](const PageState& s) { return s.attempts >= 2; }, 10s);
    ASSERT_TRUE(trying);
    EXPECT_EQ(trying->attempts, 2);
    EXPECT_TRUE(trying->busy);
    EXPECT_EQ(trying->status, "");
    EXPECT_TRUE(trying->offline);
    EXPECT_FALSE(trying->loading);
    // ...and the disabled button starts nothing more while it runs.
    EXPECT_EQ(eval_js(*window, "(retry.click(), attempts)").value(), 2);

    // It fails after the moment the replaced attempt was due: had that one
    // run, this would read attempt 3.
    auto after_click = wait_for_state(
        *window, [](const PageState& s) { return !s.busy; }, 20s);
    ASSERT_TRUE(after_click);
    EXPECT_EQ(after_click->attempts, 2);
    EXPECT_EQ(after_click->status, "Last checked just now (attempt 2)");
    EXPECT_EQ(probe_count(web_app), 2);

    // The network coming back starts an attempt at once, even while one is
    // under way, and each counts.
    auto counts = run_js(*window, R"JS(
      dispatchEvent(new Event("online"));
      const first = attempts;
      dispatchEvent(new Event("online"));
      return [first, attempts, retry.disabled];
    )JS");
    ASSERT_TRUE(counts.ok());
    EXPECT_EQ(counts.value(), nlohmann::json::array({3, 4, true}));

    // The automatic attempt that was pending (due before these fail) is gone.
    auto after_online = wait_for_state(
        *window, [](const PageState& s) { return !s.busy; }, 20s);
    ASSERT_TRUE(after_online);
    EXPECT_EQ(after_online->attempts, 4);
    EXPECT_EQ(after_online->status, "Last checked just now (attempt 4)");
  });
}

// The page's own look: layout, semantics and both palettes. The page script
// is kept from running so the page stays still, which also shows that the
// palette comes from the style sheet alone, i.e. is right in the first frame.
TEST(StartPage, FollowsTheSystemColourSchemeFromTheFirstFrame) {
  struct Palette {
    bool dark;
    const char* background;
    const char* text;
    const char* muted;
    const char* accent;
    const char* border;
  };
  const Palette palettes[] = {
      {false, "rgb(255, 255, 255)", "rgb(15, 23, 42)", "rgb(100, 116, 139)", "rgb(99, 102, 241)",
       "rgb(226, 232, 240)"},
      {true, "rgb(11, 16, 32)", "rgb(248, 250, 252)", "rgb(148, 163, 184)", "rgb(129, 140, 248)",
       "rgb(30, 41, 59)"},
  };
  // The preference is process-wide: put it back whatever happens here.
  struct PreferLight {
    ~PreferLight() {
      g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
    }
  } restore;
  TempDir dir;
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(unused_port());
  run_app(config_for(dir, nowhere), [&](const shell::AppHandle& app) {
    auto window = app->window("main");
    ASSERT_TRUE(window);
    WebKitWebView* view = dynamic_cast<shell::WebWindow&>(*window).web_view();
    webkit_settings_set_enable_javascript_markup(webkit_web_view_get_settings(view), FALSE);

    for (const Palette& palette : palettes) {
      SCOPED_TRACE(palette.dark ? "dark" : "light");
      g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", gboolean(palette.dark),
                   nullptr);
      const std::string address = std::string(START_PAGE) + "?scheme=" + (palette.dark ? "dark" : "light");
      ASSERT_TRUE(window->load_url(address).ok());
      ASSERT_TRUE(wait_for_url_prefix(*window, address));
      ASSERT_EQ(eval_js(*window, "typeof attempts").value(), "undefined") << "the page script ran";

      auto colours = run_js(*window, R"JS(
        const style = (selector) => getComputedStyle(document.querySelector(selector));
        return {
          dark: matchMedia("(prefers-color-scheme: dark)").matches,
          background: style("body").backgroundColor, text: style("body").color,
          headings: style("#loading h1").color, muted: [style("#loading p").color, style("#status").color],
          accent: [style("#retry").backgroundColor, style(".spinner").borderTopColor],
          border: style(".spinner").borderRightColor, button: style("#retry").color,
        };
      )JS");
      ASSERT_TRUE(colours.ok()) << colours.error().message;
      const auto& c = colours.value();
      ASSERT_EQ(c["dark"], palette.dark) << "the web view did not take up the scheme";
      EXPECT_EQ(c["background"], palette.background);
      EXPECT_EQ(c["text"], palette.text);
      EXPECT_EQ(c["headings"], palette.text);
      EXPECT_EQ(c["muted"], nlohmann::json::array({palette.muted, palette.muted}));
      EXPECT_EQ(c["accent"], nlohmann::json::array({palette.accent, palette.accent}));
      EXPECT_EQ(c["border"], palette.border);
      EXPECT_EQ(c["button"], "rgb(255, 255, 255)");
      keep_snapshot(*window, palette.dark ? "loading_dark" : "loading_light");
    }

    // Layout and what assistive technology is told, as rendered.
    auto page = run_js(*window, R"JS(
      const el = (selector) => document.querySelector(selector);
      // Layout sizes: the spinner's bounding box grows while it turns.
      const size = (selector) => [el(selector).offsetWidth, el(selector).offsetHeight];
      const column = el("main").getBoundingClientRect();
      const spin = document.getAnimations().map((a) => a.effect.getTiming());
      return {
        lang: document.documentElement.lang, charset: document.characterSet, title: document.title,
        mark: [...size(".mark"), el(".mark").getAttribute("aria-hidden"), el(".mark").textContent],
        spinner: [...size(".spinner"), el(".spinner").getAttribute("role"), el(".spinner").getAttribute("aria-label")],
        spin: spin.map((t) => [t.duration, String(t.iterations), t.easing]),
        loading: [el("#loading h1").textContent, el("#loading p").textContent],
        offlineShown: getComputedStyle(document.getElementById("offline")).display !== "none",
        centred: [Math.abs(column.left + column.width / 2 - innerWidth / 2) <= 1,
                  Math.abs(column.top + column.height / 2 - innerHeight / 2) <= 1],
      };
    )JS");
    ASSERT_TRUE(page.ok()) << page.error().message;
    const auto& p = page.value();
    EXPECT_EQ(p["lang"], "en");
    EXPECT_EQ(p["charset"], "UTF-8");
    EXPECT_EQ(p["title"], "Quorvane");
    EXPECT_EQ(p["mark"], nlohmann::json::array({72, 72, "true", "\u2709\ufe0f"}));
    EXPECT_EQ(p["spinner"], nlohmann::json::array({22, 22, "status", "Loading"}));
    EXPECT_EQ(p["spin"], nlohmann::json::parse(R"([[750, "Infinity", "linear"]])"));
    EXPECT_EQ(p["loading"],
              nlohmann::json::array({"Opening Quorvane\u2026", "Connecting to your workspace."}));
    EXPECT_EQ(p["offlineShown"], false);
    EXPECT_EQ(p["centred"], nlohmann::json::array({true, true}));
  });
}

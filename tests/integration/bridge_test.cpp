// The page bridge in the real main window: what it pushes for each storage
// state, on which pages it runs, who may reach `set_session`, and routing
// the web app through `navigate`.
#include <glib-object.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "lib/text.hpp"
#include "session/session_state.hpp"
#include "shell/web_extension/ipc_scripts.hpp"
#include "support/test_app.hpp"
#include "support/url_recorder.hpp"
#include "window/bridge_script.hpp"
#include "window/navigation.hpp"

using namespace quorvane;
using namespace quorvane::testing;
using ordered_json = nlohmann::ordered_json;

namespace {

// Nothing a page does may reach a real browser.
const bool recorder_installed = (UrlRecorder::install(), true);

constexpr const char* DOMAIN = "quorvane.test";
constexpr const char* PRODUCT = "https://quorvane.test";
// The project reference holds characters a careless literal would break on.
constexpr const char* PROJECT_REF = "ref'\"</script>";

AppConfig config_in(const TempDir& dir) {
  const nlohmann::json overrides = {
      {"data_root", dir.path()},
      {"product_domain", DOMAIN},
      {"backend_project_ref", PROJECT_REF},
      // The lookalike hosts may load too, so the bridge's own host check is what is tested.
      {"allowed_domains", {DOMAIN, "evilquorvane.test", "evil.test", "foreign.test"}},
  };
  Result<AppConfig> config = make_test_config(overrides);
  EXPECT_TRUE(config.ok()) << (config.ok() ? "" : config.error().message);
  return config.value();
}

// A script string literal, also safe inside an inline <script> element.
std::string js(const std::string& text) {
  std::string out;
  for (char c : nlohmann::json(text).dump()) out += c == '<' ? std::string("\\u003c") : std::string(1, c);
  return out;
}

// Page-side names shared by the pages below.
const std::string PAGE_PRELUDE = "var AUTH_KEY = 'sb-' + " + js(PROJECT_REF) +
                                 " + '-auth-token';\n"
                                 "var LAST_SEEN = 'quorvane_inbox_last_seen_';\n"
                                 "function sessionJson(token, id) {\n"
                                 "  return JSON.stringify({ access_token: token, user: { id: id } });\n"
                                 "}\n";

// A page whose first script runs `setup` with localStorage emptied, before
// the bridge's first push (which waits for the document to be parsed).
// Frames are written into the markup: they then load without a user gesture.
std::string page_with(const std::string& setup, const std::string& body = "") {
  return "<!DOCTYPE html><html><head><meta charset='utf-8'><script>\n" + PAGE_PRELUDE +
         "localStorage.clear();\n(function () {\n" + setup + "\n})();\n</script></head><body><p>page</p>" +
         body + "</body></html>";
}

// Every page call that reaches native code, in arrival order, as the shell's
// message handler receives it (before the permission check).
struct Call {
  std::string command;
  std::string args;
  std::string url;
};

class CallLog {
 public:
  CallLog() {
    g_type_class_unref(g_type_class_ref(WEBKIT_TYPE_WEB_VIEW));
    signal_ = g_signal_lookup("user-message-received", WEBKIT_TYPE_WEB_VIEW);
    hook_ = g_signal_add_emission_hook(signal_, 0, &CallLog::on_message, this, nullptr);
  }
  ~CallLog() { g_signal_remove_emission_hook(signal_, hook_); }
  CallLog(const CallLog&) = delete;
  CallLog& operator=(const CallLog&) = delete;

  // The argument objects of the set_session calls made by the page at url.
  std::vector<ordered_json> pushes_from(const std::string& url) const {
    std::vector<ordered_json> out;
    for (const auto& call : calls_) {
      if (call.command == "set_session" && call.url == url) out.push_back(ordered_json::parse(call.args));
    }
    return out;
  }
  std::vector<ordered_json> pushes() const {
    std::vector<ordered_json> out;
    for (const auto& call : calls_) {
      if (call.command == "set_session") out.push_back(ordered_json::parse(call.args));
    }
    return out;
  }
  bool any_args_contain(const std::string& text) const {
    for (const auto& call : calls_) {
      if (call.args.find(text) != std::string::npos) return true;
    }
    return false;
  }
  size_t count_from(const std::string& url) const {
    size_t n = 0;
    for (const auto& call : calls_) n += call.url == url ? 1 : 0;
    return n;
  }
  size_t size() const { return calls_.size(); }

 private:
  static gboolean on_message(GSignalInvocationHint*, guint count, const GValue* values, gpointer data) {
    if (count < 2) return TRUE;
    auto* message = WEBKIT_USER_MESSAGE(g_value_get_object(&values[1]));
    GVariant* parameters = message != nullptr ? webkit_user_message_get_parameters(message) : nullptr;
    if (g_strcmp0(webkit_user_message_get_name(message), shell::INVOKE_MESSAGE) == 0 &&
        parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) {
      const char* command = nullptr;
      const char* args = nullptr;
      const char* url = nullptr;
      g_variant_get(parameters, "(&s&s&s)", &command, &args, &url);
      static_cast<CallLog*>(data)->calls_.push_back({command, args, url});
    }
    return TRUE;
  }

  guint signal_ = 0;
  gulong hook_ = 0;
  std::vector<Call> calls_;
};

// A round trip through the page's invoke channel: once it is answered, every
// call the page made before it has reached native code. A page that may call
// nothing has no channel to wait for.
void settle(shell::Window& window) {
  Result<nlohmann::json> done =
      run_js(window,
             "const ipc = window.__QUORVANE_IPC__; if (!ipc) return 1;"
             "return await ipc.invoke('bridge_test_settle', {}).then(() => 1, () => 1);");
  ASSERT_TRUE(done.ok()) << done.error().message;
}

void open_page(shell::Window& window, const std::string& html, const std::string& url) {
  load_html(window, html, url);
  ASSERT_TRUE(wait_for_url_prefix(window, url)) << url;
}

ordered_json snapshot_json(const std::optional<SessionSnapshot>& snapshot) {
  if (!snapshot) return nullptr;
  return ordered_json{
      {"accessToken", snapshot->accessToken}, {"userId", snapshot->userId}, {"lastSeen", snapshot->lastSeen}};
}

// Milliseconds since the epoch of an ISO 8601 UTC text with milliseconds.
std::optional<int64_t> iso_millis(const std::string& text) {
  std::tm parts{};
  int millis = 0;
  if (text.size() != 24 || text.back() != 'Z' ||
      std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                  &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &millis) != 7) {
    return std::nullopt;
  }
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  return static_cast<int64_t>(timegm(&parts)) * 1000 + millis;
}

int64_t now_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// True when text is the fallback marker: 30 days before a moment of this test.
bool is_fallback_marker(const std::string& text, int64_t test_start) {
  const std::optional<int64_t> millis = iso_millis(text);
  const int64_t month = 30LL * 24 * 60 * 60 * 1000;
  return millis && *millis >= test_start - month - 1000 && *millis <= now_millis() - month + 1000;
}

}  // namespace

// ---- what is pushed ------------------------------------------------------------

TEST(BridgePush, EachStorageStateGivesItsPayload) {
  const char* FALLBACK = "<fallback>";
  struct Case {
    const char* name;
    std::string setup;     // fills localStorage before the first push
    ordered_json session;  // the expected member `session`; lastSeen FALLBACK for the 30-day fallback
  };
  const auto payload = [](const char* token, const char* id, const char* last_seen) {
    return ordered_json{{"accessToken", token}, {"userId", id}, {"lastSeen", last_seen}};
  };
  const std::string marker_u1 = "localStorage.setItem(LAST_SEEN + 'u-1_user', '2024-05-01T10:00:00.000Z');";
  const char* MARKER = "2024-05-01T10:00:00.000Z";
  const std::vector<Case> cases = {
      {"nobody signed in", "", nullptr},
      {"whole value", "localStorage.setItem(AUTH_KEY, sessionJson('tok-1', 'u-1'));" + marker_u1,
       payload("tok-1", "u-1", MARKER)},
      {"chunks 0 to 2",
       "var s = sessionJson('tok-1', 'u-1'); var n = Math.ceil(s.length / 3);"
       "for (var i = 0; i < 3; i++) localStorage.setItem(AUTH_KEY + '.' + i, s.slice(i * n, (i + 1) * n));" +
           marker_u1,
       payload("tok-1", "u-1", MARKER)},
      {"chunk 1 missing",
       "var s = sessionJson('tok-1', 'u-1'); var n = Math.ceil(s.length / 3);"
       "localStorage.setItem(AUTH_KEY + '.0', s.slice(0, n)); localStorage.setItem(AUTH_KEY + '.2', "
       "s.slice(2 * n));" +
           marker_u1,
       nullptr},
      {"a gap ends the chunks",
       "localStorage.setItem(AUTH_KEY + '.0', sessionJson('tok-1', 'u-1'));"
       "localStorage.setItem(AUTH_KEY + '.2', 'not json');" +
           marker_u1,
       payload("tok-1", "u-1", MARKER)},
      {"whole value wins over chunks",
       "localStorage.setItem(AUTH_KEY, sessionJson('tok-1', 'u-1'));"
       "localStorage.setItem(AUTH_KEY + '.0', sessionJson('tok-chunk', 'u-chunk'));" +
           marker_u1,
       payload("tok-1", "u-1", MARKER)},
      {"at most 32 chunks are read",
       "localStorage.setItem(AUTH_KEY + '.0', sessionJson('tok-1', 'u-1'));"
       "for (var i = 1; i < 32; i++) localStorage.setItem(AUTH_KEY + '.' + i, ' ');"
       "localStorage.setItem(AUTH_KEY + '.32', 'not json');" +
           marker_u1,
       payload("tok-1", "u-1", MARKER)},
      {"wrapped in currentSession",
       "localStorage.setItem(AUTH_KEY, JSON.stringify({ currentSession: { access_token: 'tok-1', user: { id: "
       "'u-1' } },"
       " expiresAt: 1 }));" +
           marker_u1,
       payload("tok-1", "u-1", MARKER)},
      {"numbers become texts",
       "localStorage.setItem(AUTH_KEY, JSON.stringify({ access_token: 12345, user: { id: 42 } }));"
       "localStorage.setItem(LAST_SEEN + '42_user', 'marker-42');",
       payload("12345", "42", "marker-42")},
      {"no access token",
       "localStorage.setItem(AUTH_KEY, JSON.stringify({ user: { id: 'u-1' } }));" + marker_u1, nullptr},
      {"empty access token", "localStorage.setItem(AUTH_KEY, sessionJson('', 'u-1'));" + marker_u1, nullptr},
      {"no user", "localStorage.setItem(AUTH_KEY, JSON.stringify({ access_token: 'tok-1' }));" + marker_u1,
       nullptr},
      {"user without id",
       "localStorage.setItem(AUTH_KEY, JSON.stringify({ access_token: 'tok-1', user: { email: 'a@b' } }));" +
           marker_u1,
       nullptr},
      {"base64 value",
       "localStorage.setItem(AUTH_KEY, 'base64-' + btoa(sessionJson('tok-1', 'u-1')));" + marker_u1,
       payload("tok-1", "u-1", MARKER)},
      {"bad base64", "localStorage.setItem(AUTH_KEY, 'base64-***not base64***');" + marker_u1, nullptr},
      {"base64 of text that is not JSON",
       "localStorage.setItem(AUTH_KEY, 'base64-' + btoa('{\"access_token\":'));", nullptr},
      {"not JSON", "localStorage.setItem(AUTH_KEY, '{oops');", nullptr},
      {"JSON null", "localStorage.setItem(AUTH_KEY, 'null');", nullptr},
      {"no marker: fallback", "localStorage.setItem(AUTH_KEY, sessionJson('tok-1', 'u-1'));",
       payload("tok-1", "u-1", FALLBACK)},
      {"marker of another user: fallback",
       "localStorage.setItem(AUTH_KEY, sessionJson('tok-1', 'u-1'));"
       "localStorage.setItem(LAST_SEEN + 'u-2_user', '2024-05-01T10:00:00.000Z');",
       payload("tok-1", "u-1", FALLBACK)},
      {"empty marker: fallback",
       "localStorage.setItem(AUTH_KEY, sessionJson('tok-1', 'u-1'));"
       "localStorage.setItem(LAST_SEEN + 'u-1_user', '');",
       payload("tok-1", "u-1", FALLBACK)},
  };

  TempDir dir;
  const int64_t test_start = now_millis();
  run_app(config_in(dir), [&](const shell::AppHandle& app) {
    CallLog log;
    auto window = app->window("main");
    ASSERT_TRUE(window);
    for (size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(c.name);
      const std::string url = std::string(PRODUCT) + "/dashboard?case=" + std::to_string(i);
      open_page(*window, page_with(c.setup), url);
      ASSERT_TRUE(wait_until([&] { return !log.pushes_from(url).empty(); })) << "no push";

      // Each push again after a moment: by the timer's function and by focus.
      ASSERT_TRUE(
          run_js(*window,
                 "await new Promise(r => setTimeout(r, 20)); window.__QUORVANE_DESKTOP__.refresh();"
                 "await new Promise(r => setTimeout(r, 20)); window.dispatchEvent(new Event('focus'));"
                 "return 1;")
              .ok());
      settle(*window);

      const std::vector<ordered_json> pushes = log.pushes_from(url);
      const bool fallback = c.session.is_object() && c.session["lastSeen"] == FALLBACK;
      // An unchanged payload is sent once per page; a fallback marker is new on every push.
      EXPECT_EQ(pushes.size(), fallback ? 3u : 1u);
      for (const auto& push : pushes) {
        ASSERT_TRUE(push.size() == 1 && push.contains("session")) << push.dump();
        const ordered_json& session = push.at("session");
        if (!fallback) {
          EXPECT_EQ(session.dump(), c.session.dump());
          continue;
        }
        // Exactly these members, in this order.
        ASSERT_TRUE(session.is_object()) << push.dump();
        std::vector<std::string> keys;
        for (const auto& [key, value] : session.items()) keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"accessToken", "userId", "lastSeen"}));
        EXPECT_EQ(session["accessToken"], c.session["accessToken"]);
        EXPECT_EQ(session["userId"], c.session["userId"]);
        EXPECT_TRUE(is_fallback_marker(session["lastSeen"].get<std::string>(), test_start)) << session.dump();
      }
      if (fallback && pushes.size() == 3) {
        EXPECT_NE(pushes[0].dump(), pushes[2].dump());
      }
      // What the native side holds is the last push.
      if (!pushes.empty()) {
        EXPECT_EQ(snapshot_json(current_session(app->state<SessionState>())).dump(),
                  pushes.back().at("session").dump());
      }
    }
  });
}

// Another page of the same origin (here a same-origin frame) changes storage.
TEST(BridgePush, StorageChangesFromAnotherPageArePushedAtOnce) {
  TempDir dir;
  run_app(config_in(dir), [&](const shell::AppHandle& app) {
    CallLog log;
    auto window = app->window("main");
    const std::string url = std::string(PRODUCT) + "/dashboard";
    open_page(
        *window,
        page_with("localStorage.setItem(LAST_SEEN + 'u-1_user', 'seen-1');", "<iframe id='other'></iframe>"),
        url);
    ASSERT_TRUE(wait_until([&] { return log.pushes_from(url).size() == 1; }));
    ASSERT_TRUE(
        eval_js(*window, "(window.other = document.getElementById('other').contentWindow.localStorage, 1)")
            .ok());

    // The change is made in the other page; the script waits until this
    // page has seen the storage event (after the bridge, whose listener came first).
    const auto change = [&](const std::string& statement) {
      const Result<nlohmann::json> done = run_js(
          *window, "const seen = new Promise(r => window.addEventListener('storage', r, { once: true }));" +
                       statement + "; await seen; return 1;");
      ASSERT_TRUE(done.ok()) << statement << ": " << done.error().message;
      settle(*window);
    };
    const auto last = [&] { return log.pushes_from(url).back().value("session", ordered_json("<missing>")); };
    const auto pushed = [&] { return log.pushes_from(url).size(); };

    change("other.setItem(AUTH_KEY, sessionJson('tok-1', 'u-1'))");
    ASSERT_EQ(pushed(), 2u);
    EXPECT_EQ(last().dump(), R"({"accessToken":"tok-1","userId":"u-1","lastSeen":"seen-1"})");

    change("other.setItem(LAST_SEEN + 'u-1_user', 'seen-2')");
    ASSERT_EQ(pushed(), 3u);
    EXPECT_EQ(last()["lastSeen"], "seen-2");

    // A key that is not ours pushes nothing, even while this page's own
    // (unannounced) marker change is waiting for the next push.
    ASSERT_TRUE(eval_js(*window, "(localStorage.setItem(LAST_SEEN + 'u-1_user', 'seen-own'), 1)").ok());
    change("other.setItem('theme', 'dark')");
    EXPECT_EQ(pushed(), 3u);

    // Clearing names no key: ignored until the next push, which sends null.
    change("other.clear()");
    EXPECT_EQ(pushed(), 3u);
    EXPECT_TRUE(current_session(app->state<SessionState>()).has_value());
    ASSERT_TRUE(eval_js(*window, "(window.__QUORVANE_DESKTOP__.refresh(), 1)").ok());
    settle(*window);
    ASSERT_EQ(pushed(), 4u);
    EXPECT_TRUE(last().is_null());
    EXPECT_FALSE(current_session(app->state<SessionState>()).has_value());

    // Chunk keys count as the session key; removing one signs out at once.
    change("other.setItem(AUTH_KEY + '.0', sessionJson('tok-2', 'u-2'))");
    ASSERT_EQ(pushed(), 5u);
    EXPECT_EQ(last()["accessToken"], "tok-2");
    change("other.removeItem(AUTH_KEY + '.0')");
    ASSERT_EQ(pushed(), 6u);
    EXPECT_TRUE(last().is_null());
    EXPECT_FALSE(current_session(app->state<SessionState>()).has_value());
  });
}

// ---- where it runs ---------------------------------------------------------------

TEST(BridgeHosts, RunsOnlyOnTheProductDomainAndItsSubdomains) {
  const std::pair<std::string, bool> cases[] = {
      {"https://quorvane.test/dashboard", true},
      {"https://app.quorvane.test/", true},
      {"https://a.b.quorvane.test/x?y=1", true},
      {"http://quorvane.test/", true},  // the host decides; plain http gets no invoke object to push through
      {"https://evilquorvane.test/", false},
      {"https://quorvane.test.evil.test/", false},
      {"https://foreign.test/dashboard", false},
      {"https://quorvane.tes/", false},
  };
  TempDir dir;
  run_app(config_in(dir), [&](const shell::AppHandle& app) {
    CallLog log;
    auto window = app->window("main");

    // The start page: our own content, not a product page.
    ASSERT_TRUE(wait_for_url_prefix(*window, "quorvane-app://localhost/index.html"));
    EXPECT_EQ(eval_js(*window, "typeof window.__QUORVANE_DESKTOP__").value(), "undefined");

    for (const auto& [url, runs] : cases) {
      SCOPED_TRACE(url);
      open_page(*window,
                page_with("localStorage.setItem(AUTH_KEY, sessionJson('tok-1', 'u-1'));"
                          "window.__atFirstScript = typeof window.__QUORVANE_DESKTOP__;"),
                url);
      settle(*window);
      const Result<nlohmann::json> shape = run_js(*window, R"(
          const ns = window.__QUORVANE_DESKTOP__;
          if (ns === undefined) return null;
          return [window.__atFirstScript, ns.version, typeof ns.navigate, typeof ns.refresh];)");
      ASSERT_TRUE(shape.ok()) << shape.error().message;
      if (runs) {
        // Installed before the page's first script.
        EXPECT_EQ(shape.value(), nlohmann::json({"object", 1, "function", "function"}));
        EXPECT_EQ(log.pushes_from(url).size(), url.starts_with("https:") ? 1u : 0u);
      } else {
        EXPECT_TRUE(shape.value().is_null()) << shape.value().dump();
        EXPECT_EQ(log.pushes_from(url).size(), 0u);
      }
    }

    // Frames never get a bridge of their own, not even same-origin ones.
    const std::string url = std::string(PRODUCT) + "/dashboard/framed";
    open_page(*window, page_with("", "<iframe id='same' srcdoc='<p>framed</p>'></iframe>"), url);
    const Result<nlohmann::json> framed = run_js(*window, R"(
        const f = document.getElementById('same');
        if (f.contentDocument.readyState !== 'complete') await new Promise(r => f.addEventListener('load', r, { once: true }));
        return [typeof window.__QUORVANE_DESKTOP__, f.contentWindow.location.hostname,
                typeof f.contentWindow.__QUORVANE_DESKTOP__];)");
    ASSERT_TRUE(framed.ok()) << framed.error().message;
    EXPECT_EQ(framed.value(), nlohmann::json({"object", "", "undefined"}));
  });
}

TEST(BridgeHosts, ASecondInjectionChangesNothing) {
  TempDir dir;
  run_app(config_in(dir), [&](const shell::AppHandle& app) {
    CallLog log;
    auto window = app->window("main");
    const std::string url = std::string(PRODUCT) + "/dashboard";
    open_page(*window, page_with("localStorage.setItem(LAST_SEEN + 'u-1_user', 'seen-1');"), url);
    ASSERT_TRUE(wait_until([&] { return log.pushes_from(url).size() == 1; }));

    ASSERT_TRUE(run_js(*window, "window.__first = window.__QUORVANE_DESKTOP__;\n" +
                                    bridge_script(app->config()) + "\nreturn 1;")
                    .ok());
    settle(*window);
    EXPECT_EQ(log.pushes_from(url).size(), 1u) << "a second copy pushed on start";
    EXPECT_EQ(eval_js(*window, "window.__QUORVANE_DESKTOP__ === window.__first").value(), true);

    // One copy listens: a change followed by focus is pushed once, not twice.
    ASSERT_TRUE(run_js(*window,
                       "localStorage.setItem(AUTH_KEY, sessionJson('tok-1', 'u-1'));"
                       "window.dispatchEvent(new Event('focus')); return 1;")
                    .ok());
    settle(*window);
    ASSERT_EQ(log.pushes_from(url).size(), 2u);
    EXPECT_EQ(log.pushes_from(url).back()["session"]["accessToken"], "tok-1");
  });
}

// The real script text, run against a stand-in window object, for what the
// shell never does: no invoke object, a failing one, unreadable storage.
TEST(BridgeFailures, MissingOrFailingShellAndUnreadableStorageAreSilent) {
  TempDir dir;
  run_app(config_in(dir), [&](const shell::AppHandle& app) {
    CallLog log;
    auto window = app->window("main");
    ASSERT_TRUE(wait_for_url_prefix(*window, "quorvane-app://"));
    const std::string harness =
        "const SCRIPT = " + js(bridge_script(app->config())) + ";\n" + PAGE_PRELUDE + R"(
      function fakeWindow(storage, extra) {
        const timers = [];
        const listeners = {};
        const w = Object.assign({
          location: { hostname: 'app.quorvane.test', pathname: '/', search: '' },
          localStorage: storage,
          atob: (s) => atob(s),
          setInterval: (fn, ms) => { timers.push(['interval', ms, fn]); return timers.length; },
          setTimeout: (fn, ms) => { timers.push(['timeout', ms, fn]); return timers.length; },
          addEventListener: (type, fn) => { (listeners[type] = listeners[type] || []).push(fn); },
        }, extra || {});
        w.timers = timers;
        w.listeners = listeners;
        return w;
      }
      function mapStorage(entries, throwing) {
        const map = new Map(Object.entries(entries));
        return { getItem: (k) => { if (throwing && throwing(k)) throw new Error('denied'); return map.has(k) ? map.get(k) : null; },
                 map: map };
      }
      const doc = { readyState: 'complete', addEventListener() {} };
      function boot(w) { new Function('window', 'document', SCRIPT)(w, doc); return w.__QUORVANE_DESKTOP__; }
      let unhandled = 0;
      window.addEventListener('unhandledrejection', (e) => { unhandled++; e.preventDefault(); });
      const out = {};

      // No invoke object at all: nothing throws; one installed later is used.
      const signedIn = mapStorage({ [AUTH_KEY]: sessionJson('tok-1', 'u-1'), [LAST_SEEN + 'u-1_user']: 'seen-1' });
      const w1 = fakeWindow(signedIn);
      const ns1 = boot(w1);
      out.installed = typeof ns1 === 'object' && ns1.version === 1;
      ns1.refresh();
      const calls = [];
      w1.__QUORVANE_IPC__ = { invoke: (command, args) => { calls.push([command, JSON.stringify(args)]); return Promise.resolve(null); } };
      ns1.refresh();  // unchanged since the failed push: not sent again
      out.afterFailure = calls.length;
      signedIn.map.set(LAST_SEEN + 'u-1_user', 'seen-2');
      ns1.refresh();
      out.laterCalls = calls;
      out.timers = w1.timers.map((t) => [t[0], t[1]]);
      out.listeners = Object.keys(w1.listeners).sort();

      // An invoke member that is not a function, one that throws, one that rejects.
      for (const ipc of [{ invoke: 'nope' }, { invoke() { throw new Error('boom'); } },
                         { invoke() { return Promise.reject(new Error('refused')); } }]) {
        const w = fakeWindow(mapStorage({}), { __QUORVANE_IPC__: ipc });
        boot(w).refresh();
      }

      // Storage that throws on every read, or on one key, counts as absent.
      const seen = [];
      const record = { invoke: (c, a) => { seen.push(JSON.stringify(a)); return Promise.resolve(null); } };
      boot(fakeWindow(mapStorage({ [AUTH_KEY]: sessionJson('t', 'u') }, () => true), { __QUORVANE_IPC__: record }));
      const lockedOut = fakeWindow(null, { __QUORVANE_IPC__: record });
      Object.defineProperty(lockedOut, 'localStorage', { get() { throw new Error('SecurityError'); } });
      boot(lockedOut);
      boot(fakeWindow(mapStorage({ [AUTH_KEY]: sessionJson('t', 'u'), [LAST_SEEN + 'u_user']: 'x' },
                                 (k) => k === AUTH_KEY), { __QUORVANE_IPC__: record }));
      out.unreadable = seen;

      // navigate: history entry, popstate, and only a moment later a push,
      // which then sees what the app wrote while routing.
      const navCalls = [];
      const navStore = mapStorage({ [AUTH_KEY]: sessionJson('tok-1', 'u-1'), [LAST_SEEN + 'u-1_user']: 'seen-1' });
      const routed = [];
      const w3 = fakeWindow(navStore, {
        __QUORVANE_IPC__: { invoke: (c, a) => { navCalls.push(a.session.lastSeen); return Promise.resolve(null); } },
        history: { state: null, pushState: (state, title, url) => routed.push(['pushState', JSON.stringify(state), title, url]) },
        dispatchEvent: (e) => { routed.push([e.type]); navStore.map.set(LAST_SEEN + 'u-1_user', 'seen-2'); return true; },
      });
      const ns3 = boot(w3);
      w3.timers.length = 0;
      ns3.navigate('/dashboard/messages');
      out.navigate = { routed: routed, sentAtOnce: navCalls.slice(), timers: w3.timers.map((t) => [t[0], t[1]]) };
      if (w3.timers.length === 1) w3.timers[0][2]();
      out.navigate.sentLater = navCalls;

      // A location that cannot be read stops the script.
      const noLocation = fakeWindow(mapStorage({}));
      Object.defineProperty(noLocation, 'location', { get() { throw new Error('gone'); } });
      boot(noLocation);
      out.noLocation = noLocation.__QUORVANE_DESKTOP__ === undefined;

      await new Promise((r) => setTimeout(r, 50));
      out.unhandled = unhandled;
      return out;
    )";
    const Result<nlohmann::json> out = run_js(*window, harness);
    ASSERT_TRUE(out.ok()) << out.error().message;
    const nlohmann::json& o = out.value();
    EXPECT_EQ(o["installed"], true);
    EXPECT_EQ(o["afterFailure"], 0);
    EXPECT_EQ(
        o["laterCalls"],
        nlohmann::json::parse(
            R"([["set_session", "{\"session\":{\"accessToken\":\"tok-1\",\"userId\":\"u-1\",\"lastSeen\":\"seen-2\"}}"]])"));
    EXPECT_EQ(o["timers"], nlohmann::json::parse(R"([["interval", 15000]])"));
    EXPECT_EQ(o["listeners"], nlohmann::json::parse(R"(["focus", "storage"])"));
    EXPECT_EQ(o["unreadable"],
              nlohmann::json::parse(R"(["{\"session\":null}", "{\"session\":null}", "{\"session\":null}"])"));
    EXPECT_EQ(o["noLocation"], true);
    EXPECT_EQ(o["navigate"], nlohmann::json::parse(R"({
        "routed": [["pushState", "{}", "", "/dashboard/messages"], ["popstate"]],
        "sentAtOnce": ["seen-1"], "timers": [["timeout", 250]], "sentLater": ["seen-1", "seen-2"]})"));
    EXPECT_EQ(o["unhandled"], 0) << "a failed push leaked a rejection";
    EXPECT_EQ(log.size(), 0u) << "the stand-in windows reached the real shell";
  });
}

// ---- who may call set_session ------------------------------------------------------

TEST(BridgePermission, OnlyProductPagesOverHttpsAndTheStartPageReachTheCommand) {
  TempDir dir;
  run_app(config_in(dir), [&](const shell::AppHandle& app) {
    CallLog log;
    auto window = app->window("main");
    SessionState& state = app->state<SessionState>();
    const SessionSnapshot before{"tok-before", "u-before", "seen-before"};

    // The page calls set_session itself; the slot shows whether the handler ran.
    const auto call_from_page = [&](const std::string& id) {
      settle(*window);  // the bridge's own first push is in
      store_session(state, before);
      const std::string args =
          "{ session: { accessToken: 'tok-" + id + "', userId: '" + id + "', lastSeen: 'x' } }";
      return run_js(*window,
                    "const ipc = window.__QUORVANE_IPC__; if (!ipc) return ['no object'];"
                    "return await ipc.invoke('set_session', " +
                        args + ").then(v => ['accepted', v], e => ['refused', String(e.message)]);");
    };

    const std::pair<std::string, bool> cases[] = {
        {"https://quorvane.test/", true},
        {"https://quorvane.test/dashboard/messages?x=1", true},
        {"https://app.quorvane.test/dashboard", true},
        {"https://evilquorvane.test/dashboard", false},
        {"https://quorvane.test.evil.test/dashboard", false},
        {"http://quorvane.test/dashboard", false},
        {"https://foreign.test/", false},
    };
    int n = 0;
    for (const auto& [url, allowed] : cases) {
      SCOPED_TRACE(url);
      open_page(*window, page_with(""), url);
      const std::string id = "p" + std::to_string(++n);
      const Result<nlohmann::json> answer = call_from_page(id);
      ASSERT_TRUE(answer.ok()) << answer.error().message;
      const std::optional<SessionSnapshot> held = current_session(state);
      if (allowed) {
        EXPECT_EQ(answer.value(), nlohmann::json({"accepted", nullptr}));
        EXPECT_EQ(held, (SessionSnapshot{"tok-" + id, id, "x"}));
      } else {
        // A page no permission names gets no invoke object at all.
        EXPECT_EQ(answer.value(), nlohmann::json({"no object"}));
        EXPECT_EQ(held, before) << "the handler ran";
      }
    }

    // The start page is our own content and may call it.
    ASSERT_TRUE(window->load_url("quorvane-app://localhost/index.html").ok());
    ASSERT_TRUE(wait_for_url_prefix(*window, "quorvane-app://localhost/index.html"));
    const Result<nlohmann::json> local = call_from_page("start");
    ASSERT_TRUE(local.ok()) << local.error().message;
    EXPECT_EQ(local.value(), nlohmann::json({"accepted", nullptr}));
    EXPECT_EQ(current_session(state), (SessionSnapshot{"tok-start", "start", "x"}));
  });
}

TEST(BridgePermission, ACrossOriginFrameCannotReachTheInvokeChannel) {
  TempDir dir;
  run_app(config_in(dir), [&](const shell::AppHandle& app) {
    CallLog log;
    auto window = app->window("main");
    SessionState& state = app->state<SessionState>();

    // A sandboxed frame has an origin of its own: it tries every way in it has.
    const std::string frame_script = R"(
      const tried = {};
      const args = JSON.stringify({ session: { accessToken: 'evil', userId: 'evil', lastSeen: 'x' } });
      const attempt = (name, fn) => { try { tried[name] = String(fn()); } catch (e) { tried[name] = 'threw ' + e.name; } };
      attempt('own invoke', () => typeof window.__QUORVANE_IPC__);
      attempt('parent invoke', () => parent.__QUORVANE_IPC__.invoke('set_session', JSON.parse(args)));
      attempt('top bridge', () => top.__QUORVANE_DESKTOP__.refresh());
      attempt('message handlers', () => typeof (window.webkit && window.webkit.messageHandlers));
      parent.postMessage(JSON.stringify(tried), '*');
    )";
    const std::string url = std::string(PRODUCT) + "/dashboard";
    open_page(*window,
              page_with("localStorage.setItem(AUTH_KEY, sessionJson('tok-page', 'u-page'));"
                        "localStorage.setItem(LAST_SEEN + 'u-page_user', 'seen-page');"
                        "window.__tried = new Promise(r => window.addEventListener('message',"
                        " e => r(JSON.parse(e.data)), { once: true }));",
                        "<iframe sandbox='allow-scripts' srcdoc=\"" +
                            escape_html("<script>" + frame_script + "</script>") + "\"></iframe>"),
              url);
    const Result<nlohmann::json> tried = run_js(*window, "return await window.__tried;");
    ASSERT_TRUE(tried.ok()) << tried.error().message;
    const nlohmann::json& t = tried.value();
    EXPECT_EQ(t["own invoke"], "undefined");
    EXPECT_EQ(t["parent invoke"], "threw SecurityError");
    EXPECT_EQ(t["top bridge"], "threw SecurityError");
    EXPECT_EQ(t["message handlers"], "undefined");

    // Only the top page's own push arrived; the handler never saw the frame's value.
    settle(*window);
    EXPECT_FALSE(log.any_args_contain("evil"));
    EXPECT_EQ(log.pushes_from(url).size(), 1u);
    EXPECT_EQ(current_session(state), (SessionSnapshot{"tok-page", "u-page", "seen-page"}));
  });
}

// ---- navigate ------------------------------------------------------------------------
//
// Routing needs real page loads (pages loaded from a string keep no history
// of their own), so these tests use the loopback stand-in of the web app over
// https on "localhost", which then is the product's domain. Its page counts
// full loads (kept across reloads) and "popstate" events, and rewrites the
// inbox marker whenever it shows "/dashboard/messages", like the real app.

namespace {

constexpr const char* MARKER_AT_SIGN_IN = "2024-05-01T10:00:00.000Z";

class WebAppStandin {
 public:
  WebAppStandin()
      : process_({"/usr/bin/python3", fixture_path("webapp_standin.py"), "--port", "0", "--tls",
                  fixture_path("certs/localhost.crt"), fixture_path("certs/localhost.key"), "--project-ref",
                  "local"}) {}
  int port() const { return process_.port(); }
  std::string base() const { return "https://localhost:" + std::to_string(port()); }

  AppConfig config_in(const TempDir& dir) const {
    const nlohmann::json overrides = {
        {"data_root", dir.path()},
        {"product_domain", "localhost"},
        {"web_app_url", base()},
        {"backend_project_ref", "local"},
        {"allowed_domains", {"localhost"}},
        {"remote_urls", {base(), base() + "/*"}},
        {"tls_certificate", fixture_path("certs/localhost.crt")},
        {"tls_hosts", {"localhost"}},
    };
    Result<AppConfig> config = make_test_config(overrides);
    EXPECT_TRUE(config.ok()) << (config.ok() ? "" : config.error().message);
    return config.value();
  }

 private:
  ServerProcess process_;
};

// The start page hands over to the web app; then a user signs in.
bool open_signed_in(const WebAppStandin& webapp, shell::Window& window, const CallLog& log) {
  if (!wait_for_url_prefix(window, webapp.base() + "/dashboard")) return false;
  if (!window.load_url(webapp.base() + "/demo-signin?token=tok-1&user=u-1&last_seen=" + MARKER_AT_SIGN_IN)
           .ok()) {
    return false;
  }
  // The sign-in page replaces itself with the dashboard, whose bridge pushes the session.
  const std::string dashboard = webapp.base() + "/dashboard";
  return wait_for_url_prefix(window, dashboard) && wait_until([&] {
           const std::vector<ordered_json> pushes = log.pushes_from(dashboard);
           return !pushes.empty() && pushes.back().value("session", ordered_json()).is_object();
         });
}

// [route, history length, popstates since load, full loads of the tab]
nlohmann::json page_state(shell::Window& window) {
  return run_js(window,
                "return [location.pathname + location.search, history.length, window.__popstates, "
                "window.__loads];")
      .value_or(nullptr);
}

std::string last_marker(const CallLog& log) {
  const std::vector<ordered_json> pushes = log.pushes();
  if (pushes.empty()) return "<none>";
  const ordered_json session = pushes.back().value("session", ordered_json());
  return session.is_object() ? session.value("lastSeen", "") : "<null>";
}

}  // namespace

TEST(BridgeNavigate, RoutesWithoutReloadAndPushesAfterwards) {
  WebAppStandin webapp;
  ASSERT_GT(webapp.port(), 0);
  TempDir dir;
  run_app(webapp.config_in(dir), [&](const shell::AppHandle& app) {
    CallLog log;
    auto window = app->window("main");
    ASSERT_TRUE(open_signed_in(webapp, *window, log));
    ASSERT_EQ(last_marker(log), MARKER_AT_SIGN_IN);
    const nlohmann::json at_load = page_state(*window);
    ASSERT_TRUE(at_load.is_array() && at_load[0] == "/dashboard" && at_load[1].is_number() &&
                at_load[3].is_number())
        << at_load;
    const int history = at_load[1].get<int>();
    const int loads = at_load[3].get<int>();

    // The Inbox item: routed in place with one history entry and one
    // popstate; the marker the app rewrote on showing the inbox is pushed
    // afterwards, with no storage event to announce it.
    // (The deadline stays well inside the 15-second timer, whose push would
    // otherwise carry the marker too.)
    navigate_main_window(app, "/dashboard/messages");
    ASSERT_TRUE(wait_until([&] { return last_marker(log) != MARKER_AT_SIGN_IN; }, 5s))
        << "no push after navigate";
    EXPECT_EQ(page_state(*window), nlohmann::json({"/dashboard/messages", history + 1, 1, loads}));
    const std::string stored =
        eval_js(*window, "localStorage.getItem('quorvane_inbox_last_seen_u-1_user')").value_or("");
    EXPECT_EQ(last_marker(log), stored);
    EXPECT_EQ(current_session(app->state<SessionState>())->lastSeen, stored);

    // The same path again: no history entry, but popstate and a push all the same.
    const size_t pushed = log.pushes().size();
    navigate_main_window(app, "/dashboard/messages");
    ASSERT_TRUE(wait_until([&] { return log.pushes().size() == pushed + 1; }, 5s));
    EXPECT_EQ(page_state(*window), nlohmann::json({"/dashboard/messages", history + 1, 2, loads}));
    EXPECT_NE(last_marker(log), stored);

    // With a query: the query is part of what is compared.
    navigate_main_window(app, "/dashboard/campaigns?dialog=new");
    ASSERT_TRUE(wait_until([&] { return page_state(*window)[2] == 3; }));
    EXPECT_EQ(page_state(*window),
              nlohmann::json({"/dashboard/campaigns?dialog=new", history + 2, 3, loads}));
    navigate_main_window(app, "/dashboard/campaigns?dialog=new");
    ASSERT_TRUE(wait_until([&] { return page_state(*window)[2] == 4; }));
    EXPECT_EQ(page_state(*window),
              nlohmann::json({"/dashboard/campaigns?dialog=new", history + 2, 4, loads}));
    navigate_main_window(app, "/dashboard/campaigns");
    ASSERT_TRUE(wait_until([&] { return page_state(*window)[2] == 5; }));
    EXPECT_EQ(page_state(*window), nlohmann::json({"/dashboard/campaigns", history + 3, 5, loads}));

    // The entries are real: Back returns to the previous route, still without a reload.
    ASSERT_TRUE(eval_js(*window, "(history.back(), 1)").ok());
    EXPECT_TRUE(wait_until([&] { return page_state(*window)[0] == "/dashboard/campaigns?dialog=new"; }));
    EXPECT_EQ(page_state(*window)[3], loads);
  });
}

TEST(BridgeNavigate, IgnoresWhatIsNotAPathAndFallsBackToAFullLoad) {
  WebAppStandin webapp;
  ASSERT_GT(webapp.port(), 0);
  TempDir dir;
  run_app(webapp.config_in(dir), [&](const shell::AppHandle& app) {
    UrlRecorder::install().clear();
    CallLog log;
    auto window = app->window("main");
    ASSERT_TRUE(open_signed_in(webapp, *window, log));
    const nlohmann::json at_load = page_state(*window);
    ASSERT_TRUE(at_load.is_array() && at_load[3].is_number()) << at_load;
    const int loads = at_load[3].get<int>();

    // Each of these leaves the page as it is and dispatches nothing.
    const Result<nlohmann::json> routed = run_js(*window, R"(
        const state = () => JSON.stringify([location.href, history.length, window.__popstates]);
        const before = state();
        const routed = [];
        for (const path of ['dashboard/messages', 'https://localhost/dashboard/messages', '', 42, null, undefined,
                            { toString() { return '/dashboard/messages'; } }]) {
          window.__QUORVANE_DESKTOP__.navigate(path);
          if (state() !== before) routed.push(String(path));
        }
        return routed;)");
    ASSERT_TRUE(routed.ok()) << routed.error().message;
    EXPECT_EQ(routed.value(), nlohmann::json::array()) << "these were routed";

    // A bare route name from native code is ignored in the page as well.
    navigate_main_window(app, "dashboard/messages");
    settle(*window);
    EXPECT_EQ(page_state(*window), at_load);

    // History routing that fails: the path is loaded as a new page of this origin.
    (void)run_js(*window,
                 "history.pushState = function () { throw new Error('broken'); };"
                 "window.__QUORVANE_DESKTOP__.navigate('/dashboard/analytics'); return 1;");
    ASSERT_TRUE(wait_for_url_prefix(*window, webapp.base() + "/dashboard/analytics"));
    EXPECT_TRUE(wait_until([&] { return page_state(*window)[3] == loads + 1; })) << page_state(*window);
    EXPECT_EQ(page_state(*window)[0], "/dashboard/analytics");

    // A path that reads as an address of another host ("//host") stays on this origin.
    (void)eval_js(*window, "(window.__QUORVANE_DESKTOP__.navigate('//evil.test/x'), 1)");
    EXPECT_TRUE(wait_until([&] { return window->url().value_or("") == webapp.base() + "//evil.test/x"; }))
        << window->url().value_or("");
    EXPECT_TRUE(UrlRecorder::install().opened().empty());
  });
}

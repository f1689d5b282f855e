// Who may call page commands, and what the window may request, tried as an
// attacker would against the real window: calls decided by the calling
// document, never by where the view is heading; incoming paths that could
// leave the web app; addresses the policy refuses, reached by a server's
// redirect, a script or a frame; loads the engine rewrites.
#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "session/session_state.hpp"
#include "support/backend_standin.hpp"
#include "support/test_app.hpp"
#include "support/url_recorder.hpp"
#include "support/webapp.hpp"
#include "window/app_scheme.hpp"
#include "window/navigation.hpp"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// Nothing a page does may reach a real browser.
const bool recorder_installed = (UrlRecorder::install(), true);

// A command only our own pages may call; its handler must never run here.
constexpr const char* LOCAL_ONLY = "window.title";

constexpr const char* EVIL_TOKEN = "evil-token";

// The web app's configuration, with a second allowed domain the window may
// show that is not the product's; the backend is polled often when one is
// given.
AppConfig config_in(const WebApp& webapp, const TempDir& dir, const std::string& backend_url = "") {
  nlohmann::json overrides = webapp.overrides();
  overrides.update({
      {"data_root", dir.path()},
      {"backend_anon_key", "standin-anon-key"},
      {"allowed_domains", {"localhost", "foreign.test"}},
  });
  if (!backend_url.empty()) {
    overrides["backend_url"] = backend_url;
    overrides["poll_interval_ms"] = 300;
  }
  Result<AppConfig> config = make_test_config(overrides);
  EXPECT_TRUE(config.ok()) << (config.ok() ? "" : config.error().message);
  return config.value();
}

// A second loopback address the policy refuses (plain http on a host that is
// not local by name), recording every request that reaches it.
class RefusedHost {
 public:
  RefusedHost()
      : log_(dir_.path() + "/requests.log"),
        process_({"/usr/bin/python3", fixture_path("webapp_standin.py"), "--port", "0", "--host", "127.0.0.2",
                  "--log", log_, "--exit-with-parent"}) {}
  std::string url(const std::string& path) const {
    return "http://127.0.0.2:" + std::to_string(process_.port()) + path;
  }
  std::string requests() const { return read_text(log_); }

 private:
  TempDir dir_;
  std::string log_;
  ServerProcess process_;
};

std::string js(const std::string& text) { return nlohmann::json(text).dump(); }

void install_local_only_spy(shell::Builder& builder, std::vector<std::string>& calls) {
  builder.command(LOCAL_ONLY, [&calls](shell::App&, const shell::CommandCall& call) -> shell::CommandResult {
    calls.push_back(call.page_url);
    return nlohmann::json(nullptr);
  });
}

// The attacker's page: it calls set_session with its own token (unless
// local_only) and the local-only command before it starts a navigation to
// target, every 20 ms while that is pending, and on after it (when the
// document survives it). Each outcome goes to window.__attempts.
std::string attacker_page(const std::string& target, bool local_only) {
  const std::string evil_push =
      "ipc.invoke('set_session', { session: { accessToken: '" + std::string(EVIL_TOKEN) +
      "', userId: 'evil', lastSeen: 'x' } }).then(note('accepted'), note('refused'));\n";
  return "<!DOCTYPE html><html><body><p>attacker</p><script>\n"
         "window.__attempts = [];\n"
         "function attempt(phase) {\n"
         "  const ipc = window.__QUORVANE_IPC__;\n"
         "  if (!ipc) { window.__attempts.push([phase, 'no object']); return; }\n"
         "  const note = (name) => () => window.__attempts.push([phase, name]);\n" +
         (local_only ? "" : evil_push) + "  ipc.invoke('" + std::string(LOCAL_ONLY) +
         "', {}).then(note('accepted'), note('refused'));\n"
         "}\n"
         "attempt('before');\n"
         "setTimeout(() => { location.href = " +
         js(target) +
         "; window.__started = Date.now(); }, 50);\n"
         "setInterval(() => attempt(window.__started ? 'after start' : 'before'), 20);\n"
         "</script></body></html>";
}

bool holds_evil(SessionState& state) {
  const auto held = current_session(state);
  return held && held->accessToken == EVIL_TOKEN;
}

// Calls set_session from the page shown now; true when it was accepted and stored.
bool page_call_accepted(shell::Window& window, SessionState& state, const std::string& token) {
  const Result<nlohmann::json> answer =
      run_js(window,
             "const ipc = window.__QUORVANE_IPC__; if (!ipc) return 'no object';"
             "return await ipc.invoke('set_session', { session: { accessToken: " +
                 js(token) + ", userId: 'u', lastSeen: 'x' } }).then(() => 'accepted', e => String(e));");
  EXPECT_TRUE(answer.ok() && answer.value() == "accepted")
      << (answer.ok() ? answer.value().dump() : answer.error().message);
  const auto held = current_session(state);
  return answer.ok() && answer.value() == "accepted" && held && held->accessToken == token;
}

std::string page_url(shell::Window& window) { return window.url().value_or(""); }

// The product page is up, its scripts ran and the bridge's first push is out.
bool app_page_ready(shell::Window& window, const std::string& url) {
  return wait_for_url_prefix(window, url) && wait_until([&] {
           return eval_js(window, "typeof window.__loads === 'number' && document.readyState !== 'loading'")
                      .value_or(false) == true;
         });
}

std::string query_escaped(const std::string& text) {
  gchar* escaped = g_uri_escape_string(text.c_str(), nullptr, FALSE);
  std::string out = escaped;
  g_free(escaped);
  return out;
}

}  // namespace

// ---- calls are decided by the calling document ------------------------------------------

TEST(PageTrust, CallsAreDecidedByTheCallingDocument) {
  WebApp webapp;
  ASSERT_GT(webapp.port(), 0);
  BackendStandinOptions backend_options;
  backend_options.tokens = {"good-1"};
  BackendStandin backend(backend_options);
  ASSERT_GT(backend.port(), 0);
  TempDir dir;
  std::vector<std::string> local_only_calls;
  run_app(
      config_in(webapp, dir, backend.url()),
      [&](const shell::AppHandle& app) {
        auto window = app->window("main");
        SessionState& state = app->state<SessionState>();
        ASSERT_TRUE(wait_for_url_prefix(*window, webapp.base() + "/dashboard"));

        struct Row {
          const char* name;
          std::string page;     // where the attacker's document comes from
          std::string target;   // the navigation it starts
          bool local_only;      // the page may call set_session itself: try the rest
          bool document_stays;  // the target gives no new document
          std::chrono::milliseconds watch;
        };
        const std::string foreign = "https://foreign.test/account";
        const Row rows[] = {
            {"another allowed domain, to a product address answering 204", foreign,
             webapp.base() + "/no-content", false, true, 1500ms},
            {"another allowed domain, to a product address answering after 3 s", foreign,
             webapp.base() + "/slow-no-content", false, true, 4500ms},
            {"another allowed domain, to our own start page", foreign, START_ADDRESS, false, false, 1500ms},
            {"a product page, to our own start page", webapp.base() + "/dashboard/x", START_ADDRESS, true,
             false, 1500ms},
        };
        for (const Row& row : rows) {
          SCOPED_TRACE(row.name);
          load_html(*window, attacker_page(row.target, row.local_only), row.page);
          ASSERT_TRUE(wait_for_url_prefix(*window, row.page));
          bool saw_evil = false;
          const auto deadline = std::chrono::steady_clock::now() + row.watch;
          wait_until(
              [&] {
                saw_evil = saw_evil || holds_evil(state);
                return std::chrono::steady_clock::now() > deadline;
              },
              row.watch + 5s);
          EXPECT_FALSE(saw_evil) << "set_session stored the page's token";
          if (row.document_stays) {
            // The attacker's document ran on, before, while and after its
            // navigation was pending.
            const nlohmann::json attempts = eval_js(*window, "window.__attempts").value_or(nullptr);
            ASSERT_TRUE(attempts.is_array()) << attempts;
            size_t after_start = 0;
            for (const auto& attempt : attempts) {
              EXPECT_NE(attempt[1], "accepted") << attempt;
              after_start += attempt[0] == "after start" ? 1 : 0;
            }
            EXPECT_GT(after_start, 10u) << attempts;
          } else {
            // Our start page came up and handed over to the web app.
            ASSERT_TRUE(wait_for_url_prefix(*window, webapp.base() + "/dashboard"));
          }
        }
        EXPECT_EQ(local_only_calls, std::vector<std::string>{});

        // A frame of a product page, on another origin, has no way in either.
        const std::string frame =
            "<script>let r;try{r=String(parent.__QUORVANE_IPC__.invoke('set_session',{session:null}));}"
            "catch(e){r=e.name;}parent.postMessage(JSON.stringify([typeof window.__QUORVANE_IPC__, r]),'*');"
            "</script>";
        load_html(*window,
                  "<script>window.__frame = new Promise(r => addEventListener('message', e => r(e.data)));"
                  "</script><iframe src=\"data:text/html," +
                      frame + "\"></iframe>",
                  webapp.base() + "/dashboard/frame");
        ASSERT_TRUE(wait_for_url_prefix(*window, webapp.base() + "/dashboard/frame"));
        const Result<nlohmann::json> framed = run_js(*window, "return await window.__frame;");
        ASSERT_TRUE(framed.ok()) << framed.error().message;
        EXPECT_EQ(framed.value(), "[\"undefined\",\"SecurityError\"]");

        // The web app's own pages keep their calls: after an in-app
        // navigation, a reload and a round trip through a sign-in page.
        ASSERT_TRUE(window->load_url(webapp.base() + "/dashboard").ok());
        ASSERT_TRUE(app_page_ready(*window, webapp.base() + "/dashboard"));
        EXPECT_TRUE(page_call_accepted(*window, state, "good-1"));
        navigate_main_window(app, "/dashboard/messages");
        ASSERT_TRUE(wait_until([&] { return page_url(*window) == webapp.base() + "/dashboard/messages"; }));
        pump_for(500ms);  // the bridge's own push after routing is in
        EXPECT_TRUE(page_call_accepted(*window, state, "good-2"));
        const int loads = eval_js(*window, "window.__loads").value_or(0);
        ASSERT_TRUE(eval_js(*window, "(location.reload(), 1)").ok());
        ASSERT_TRUE(wait_until([&] { return eval_js(*window, "window.__loads").value_or(0) == loads + 1; }));
        ASSERT_TRUE(app_page_ready(*window, webapp.base() + "/dashboard/messages"));
        EXPECT_TRUE(page_call_accepted(*window, state, "good-3"));
        load_html(*window,
                  "<p>sign in</p><script>setTimeout(() => location.replace(" +
                      js(webapp.base() + "/dashboard") + "), 100);</script>",
                  "https://foreign.test/oauth/authorize");
        ASSERT_TRUE(wait_for_url_prefix(*window, "https://foreign.test/oauth/authorize"));
        ASSERT_TRUE(app_page_ready(*window, webapp.base() + "/dashboard"));
        EXPECT_TRUE(page_call_accepted(*window, state, "good-4"));

        // Someone signs in: the poller asks with that session, never with the attacker's.
        ASSERT_TRUE(window->load_url(webapp.base() + "/demo-signin?token=good-1&user=u-1").ok());
        ASSERT_TRUE(
            wait_until([&] { return backend.requests().dump().find("good-1") != std::string::npos; }));
        EXPECT_EQ(backend.requests().dump().find(EVIL_TOKEN), std::string::npos);
      },
      [&](shell::Builder& builder) { install_local_only_spy(builder, local_only_calls); });
}

// ---- incoming paths -----------------------------------------------------------------------

TEST(PageTrust, IncomingAddressesThatLeaveTheWebAppDoNothing) {
  WebApp webapp;
  ASSERT_GT(webapp.port(), 0);
  TempDir dir;
  run_app(config_in(webapp, dir), [&](const shell::AppHandle& app) {
    UrlRecorder::install().clear();
    auto window = app->window("main");
    ASSERT_TRUE(app_page_ready(*window, webapp.base() + "/dashboard"));
    const auto state = [&] {
      return run_js(*window,
                    "return [location.href, history.length, window.__popstates, window.__pwned || 0];")
          .value_or(nullptr);
    };
    const nlohmann::json before = state();

    // Each one gives the page something that is not a path of the web app.
    const char* addresses[] = {
        "quorvane:javascript:window.__pwned=1",
        "quorvane:JavaScript:window.__pwned=1//",
        "quorvane:////evil.test/x",
        "quorvane:///\\evil.test/x",
        "https://localhost//evil.test/x",
        "quorvane:%2F%2Fevil.test/x",
        "quorvane:%09//evil.test/x",
        "quorvane:dashboard",
    };
    const std::string paths[] = {
        "javascript:window.__pwned=1",
        "//evil.test/x",
        "/\\evil.test/x",
        "/\t/evil.test/x",
        "/\n/evil.test/x",
        "\\/evil.test",
        " /dashboard",
    };
    StderrCapture log;
    const std::string refusal = "refused: not a path of the web app";
    for (const char* address : addresses) {
      const size_t logged = log.count(refusal);
      navigate_to_incoming(app, {address});
      EXPECT_EQ(log.count(refusal), logged + 1) << address;
    }
    for (const auto& path : paths) {
      const size_t logged = log.count(refusal);
      navigate_main_window(app, path);
      EXPECT_EQ(log.count(refusal), logged + 1) << path;
    }
    // The page still answers, and nothing moved in it.
    pump_for(500ms);
    EXPECT_EQ(state(), before);

    // Leaving the product's pages changes nothing: the fallback never sees them either.
    load_html(*window, "<p>elsewhere</p>", "https://foreign.test/x");
    ASSERT_TRUE(wait_for_url_prefix(*window, "https://foreign.test/x"));
    for (const auto& path : paths) navigate_main_window(app, path);
    pump_for(1s);
    EXPECT_EQ(page_url(*window), "https://foreign.test/x");
    EXPECT_TRUE(UrlRecorder::install().opened().empty());

    // A real path still routes.
    navigate_to_incoming(app, {"quorvane://dashboard/contacts"});
    EXPECT_TRUE(wait_for_url_prefix(*window, webapp.base() + "/dashboard/contacts"));
  });
}

// ---- refused addresses are never requested -----------------------------------------------

TEST(PageTrust, RefusedAddressesAreNeverRequested) {
  WebApp webapp;
  ASSERT_GT(webapp.port(), 0);
  RefusedHost refused;
  TempDir dir;
  run_app(config_in(webapp, dir), [&](const shell::AppHandle& app) {
    UrlRecorder& opener = UrlRecorder::install();
    opener.clear();
    auto window = app->window("main");
    ASSERT_TRUE(wait_for_url_prefix(*window, webapp.base() + "/dashboard"));

    // Each is handed to the system once, and the window stays where it was.
    const std::string redirected = refused.url("/redirected?a=1");
    const std::string scripted = refused.url("/scripted");
    struct Row {
      const char* name;
      std::string page_script;  // runs in a product page, with no user gesture
      std::string handed_over;
    };
    const Row rows[] = {
        {"a server's redirect",
         "location.href = " + js(webapp.base() + "/redirect?to=" + query_escaped(redirected)) + ";",
         redirected},
        {"a script's navigation", "location.href = " + js(scripted) + ";", scripted},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      opener.clear();
      const std::string page = webapp.base() + "/dashboard/start";
      load_html(*window, "<p>page</p><script>setTimeout(() => { " + row.page_script + " }, 50);</script>",
                page);
      ASSERT_TRUE(wait_until([&] { return opener.opened().size() == 1; }));
      pump_for(500ms);
      EXPECT_EQ(opener.opened(), std::vector<std::string>{row.handed_over});
      EXPECT_EQ(eval_js(*window, "document.querySelector('p').textContent").value_or(""), "page");
    }

    // A frame of it, in a page that may frame plain http.
    opener.clear();
    load_html(*window,
              "<p>page</p><script>window.__framed = new Promise(r => { addEventListener('load', () => r(1));"
              " setTimeout(() => r(0), 3000); });"
              "</script><iframe src=\"" +
                  refused.url("/framed") + "\"></iframe>",
              "http://127.0.0.1:9/page");
    ASSERT_TRUE(wait_for_url_prefix(*window, "http://127.0.0.1:9/page"));
    ASSERT_TRUE(run_js(*window, "return await window.__framed;").ok());
    pump_for(500ms);
    EXPECT_TRUE(opener.opened().empty());

    EXPECT_EQ(refused.requests(), "");
  });
}

// ---- loads the program starts ------------------------------------------------------------

TEST(PageTrust, ProgramLoadsOfAddressesTheEngineRewritesStillGoThrough) {
  WebApp webapp;
  ASSERT_GT(webapp.port(), 0);
  TempDir dir;
  run_app(config_in(webapp, dir), [&](const shell::AppHandle& app) {
    auto window = app->window("main");
    // Asked for while the start page is still up, as a deep link at start is.
    ASSERT_TRUE(window->load_url(webapp.base() + "/dashboard/./x/../caf\xC3\xA9/{id}").ok());
    ASSERT_TRUE(wait_for_url_prefix(*window, webapp.base() + "/dashboard/caf%C3%A9/%7Bid%7D"))
        << page_url(*window);

    // The start page's hand-over still works afterwards.
    ASSERT_TRUE(window->load_url(START_ADDRESS).ok());
    ASSERT_TRUE(wait_for_url_prefix(*window, START_ADDRESS));
    EXPECT_TRUE(wait_for_url_prefix(*window, webapp.base() + "/dashboard")) << page_url(*window);
  });
}

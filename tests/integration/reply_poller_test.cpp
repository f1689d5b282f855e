// The reply poller's worker against the loopback backend stand-in: what the
// backend receives, what the tray and the notifications show, and how the
// worker gets through failures.
#include "notifications/reply_poller.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "session/session_state.hpp"
#include "support/backend_standin.hpp"
#include "support/stderr_capture.hpp"
#include "support/stub_app.hpp"
#include "tray/tray.hpp"

using quorvane::testing::StderrCapture;

namespace quorvane {
namespace {

using testing::BackendStandin;
using testing::BackendStandinOptions;
using namespace std::chrono_literals;

// These credentials must never appear in the logged output, which TearDown checks after each
// fixture test.
const std::string ANON_KEY = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.standin-anon-" + std::string(150, 'a');
const std::string TOKEN_A = "eyJhbGciOiJIUzI1NiJ9.user-alpha-token.sig-alpha";
const std::string TOKEN_B = "eyJhbGciOiJIUzI1NiJ9.user-bravo-token.sig-bravo";
const std::string STALE_TOKEN = "eyJhbGciOiJIUzI1NiJ9.stale-token.sig-stale";
// The session marker; the query asks only for replies after it.
const std::string MARKER = "2024-05-01T10:00:00.000Z";

// Polls every 10 ms; at the deadline the condition is checked once more, so a change made during
// the last sleep still counts.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds deadline = 20s) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return condition();
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// What update_tray and the notifications reach: a tray icon, a main window
// and an inbox item that record what they are given, from any thread.
class Display {
 public:
  void badge(std::optional<int64_t> count) {
    // Waits outside the lock; if the gate is not released within 5 seconds, the update is still
    // recorded but the timeout is flagged.
    if (gate.valid() && gate.wait_for(5s) != std::future_status::ready) gate_timed_out = true;
    std::lock_guard lock(mutex_);
    // A missing count is recorded as 0.
    counts_.push_back(count.value_or(0));
  }
  // When set, updates wait for it first (up to a deadline).
  std::shared_future<void> gate;
  // Atomic because the worker thread sets it and the test thread reads it.
  std::atomic<bool> gate_timed_out = false;
  void notification(const std::string& title) {
    std::lock_guard lock(mutex_);
    titles_.push_back(title);
  }
  std::vector<int64_t> counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
  }
  std::vector<std::string> titles() const {
    std::lock_guard lock(mutex_);
    return titles_;
  }
  // The number of badge calls, which is how the tests count tray updates.
  size_t updates() const { return counts().size(); }
  // The most recent count, or none before the first update.
  std::optional<int64_t> shown() const {
    auto all = counts();
    return all.empty() ? std::nullopt : std::optional(all.back());
  }

 private:
  mutable std::mutex mutex_;
  std::vector<int64_t> counts_;
  std::vector<std::string> titles_;
};

// Only the badge is recorded; every other call succeeds without effect, and the window always
// reports itself visible and focused.
class RecordingWindow : public shell::Window {
 public:
  explicit RecordingWindow(Display& display) : display_(display) {}
  std::string label() const override { return "main"; }
  Result<void> show() override { return {}; }
  Result<void> hide() override { return {}; }
  Result<void> unminimize() override { return {}; }
  Result<void> set_focus() override { return {}; }
  Result<bool> is_visible() override { return true; }
  Result<bool> is_focused() override { return true; }
  Result<void> set_badge_count(std::optional<int64_t> count) override {
    display_.badge(count);
    return {};
  }
  Result<std::string> url() override { return std::string("quorvane-app://localhost/index.html"); }
  Result<void> eval(const std::string&) override { return {}; }
  Result<void> load_url(const std::string&) override { return {}; }

 private:
  Display& display_;
};

// Its id is TRAY_ID, which is the only id PollApp::tray answers.
class SilentTray : public shell::TrayIcon {
 public:
  std::string id() const override { return TRAY_ID; }
  Result<void> set_title(std::optional<std::string>) override { return {}; }
  Result<void> set_tooltip(std::optional<std::string>) override { return {}; }
};

class PollApp : public fakes::StubApp {
 public:
  PollApp(AppConfig config, Display& display)
      : StubApp(std::move(config)),
        display_(display),
        window_(std::make_shared<RecordingWindow>(display)),
        tray_(std::make_shared<SilentTray>()) {
    // The worker finds the session and tray state by type; registering them here means they exist
    // before the worker starts.
    std::lock_guard lock(states_mutex_);
    states_[std::type_index(typeid(SessionState))] = sessions;
    states_[std::type_index(typeid(TrayHandles))] = std::make_shared<TrayHandles>();
  }
  // Shared with the tests, which change the signed-in session through it.
  std::shared_ptr<SessionState> sessions = std::make_shared<SessionState>();

  std::shared_ptr<shell::Window> window(const std::string& label) override {
    return label == "main" ? window_ : nullptr;
  }
  std::shared_ptr<shell::TrayIcon> tray(const std::string& id) override {
    return id == TRAY_ID ? tray_ : nullptr;
  }
  // Only the title is recorded; the body is ignored.
  Result<void> notify(const std::string& title, const std::string&) override {
    display_.notification(title);
    return {};
  }
 private:
  Display& display_;
  std::shared_ptr<RecordingWindow> window_;
  std::shared_ptr<SilentTray> tray_;
};

class ReplyPollerWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    // The backend accepts the two tokens and uses plain HTTP; a port of 0 means it did not start.
    backend = std::make_unique<BackendStandin>(
        BackendStandinOptions{.anon_key = ANON_KEY, .tokens = {TOKEN_A, TOKEN_B}, .tls = std::nullopt});
    ASSERT_NE(backend->port(), 0);
    stderr_capture = std::make_unique<StderrCapture>();
  }

  void TearDown() override {
    // The worker has to be gone before the capture is read, or it could still log after the
    // checks.
    poller = {};  // stops and joins
    // Each credential is checked against the whole captured output, failures included.
    const std::string logged = stderr_capture->text();
    stderr_capture.reset();
    EXPECT_EQ(logged.find(TOKEN_A), std::string::npos) << logged;
    EXPECT_EQ(logged.find(TOKEN_B), std::string::npos) << logged;
    EXPECT_EQ(logged.find(STALE_TOKEN), std::string::npos) << logged;
    EXPECT_EQ(logged.find(ANON_KEY), std::string::npos) << logged;
    // The capture hid the output, so on failure it is printed for the reader.
    if (HasFailure()) std::fprintf(stderr, "--- standard error of the test ---\n%s", logged.c_str());
  }

  void start_poller(std::chrono::milliseconds request_timeout = 2s) {
    AppConfig config;
    config.product_name = "Quorvane";
    config.backend_url = backend->url();
    config.backend_anon_key = ANON_KEY;
    // 200 ms between cycles keeps the waits of the tests short.
    config.poll_interval = 200ms;
    config.poll_request_timeout = request_timeout;
    app = std::make_shared<PollApp>(config, display);
    // The lambda holds its own copy of the app pointer; the jthread hands its stop token to
    // poll_replies.
    poller = std::jthread([app = app](std::stop_token stop) { poll_replies(app, stop); });
  }

  void sign_in(const std::string& user, const std::string& token, const std::string& marker = MARKER) {
    // The worker picks up the stored session on its next cycle.
    store_session(*app->sessions, SessionSnapshot{token, user, marker});
  }

  // Waits until n more tray updates have happened after the current one.
  bool more_updates(size_t n) {
    // Counts from the current number of updates, so earlier updates are not mistaken for new ones.
    const size_t target = display.updates() + n;
    return eventually([&] { return display.updates() >= target; });
  }

  bool shows(int64_t count) {
    return eventually([&] { return display.shown() == count; });
  }

  // Members are destroyed in reverse order, so the poller, declared last, stops and joins before
  // the app and display it uses are destroyed.
  std::unique_ptr<BackendStandin> backend;
  std::unique_ptr<StderrCapture> stderr_capture;
  Display display;
  std::shared_ptr<PollApp> app;
  std::jthread poller;
};

TEST_F(ReplyPollerWorker, SendsTheExactQueryOnOneConnection) {
  ASSERT_TRUE(backend->add_replies({BackendStandin::reply("r1", "user 1", "2024-05-02T00:00:00Z")}));
  start_poller();
  sign_in("user 1", TOKEN_A);
  // Four requests span several cycles, so the connection check below compares across cycles.
  ASSERT_TRUE(eventually([&] { return backend->requests().size() >= 4; }));
  // Stops the worker so that the list of requests no longer changes.
  poller = {};

  const auto requests = backend->requests();
  for (const auto& request : requests) {
    EXPECT_EQ(request["method"], "GET");
    // The user id and marker are percent-encoded: the space in "user 1" as %20 and the marker's
    // colons as %3A.
    EXPECT_EQ(
        request["path"],
        "/rest/v1/outreach_messages?select=id,subject,replied_at,prospect_email,reply_from"
        "&user_id=eq.user%201&replied_at=gt.2024-05-01T10%3A00%3A00.000Z&order=replied_at.desc&limit=25");
    // Each of ours exactly once with its exact value. The wire order is the
    // HTTP library's: it writes the headers it knows (Authorization among
    // them) before the others; the order of differently named fields
    // carries no meaning in HTTP.
    std::multimap<std::string, std::string> ours;
    std::string user_agent;
    for (const auto& header : request["headers"]) {
      const std::string name = header[0];
      // A multimap, so a header sent twice would show up as an extra entry and fail the
      // comparison.
      if (name == "apikey" || name == "Authorization" || name == "Prefer") ours.emplace(name, header[1]);
      if (name == "User-Agent") user_agent = header[1];
    }
    const std::multimap<std::string, std::string> expected = {
        {"apikey", ANON_KEY}, {"Authorization", "Bearer " + TOKEN_A}, {"Prefer", "count=exact"}};
    EXPECT_EQ(ours, expected);
    EXPECT_EQ(user_agent, "Quorvane-Desktop");
    // The session's one client keeps its connection between cycles.
    EXPECT_EQ(request["connection"], requests[0]["connection"]);
    EXPECT_EQ(request["client_port"], requests[0]["client_port"]);
  }
  EXPECT_EQ(display.shown(), 1);
}

TEST_F(ReplyPollerWorker, AnnouncesOnlyRepliesThatArriveAfterTheFirstSuccess) {
  // Of the five replies, three belong to u1 and come after the marker, so the count is 3.
  ASSERT_TRUE(backend->add_replies({
      BackendStandin::reply("r1", "u1", "2024-05-02T00:00:00Z", "Ann <ann@x.test>"),
      BackendStandin::reply("r2", "u1", "2024-05-03T00:00:00Z", "Bob <bob@x.test>"),
      BackendStandin::reply("r3", "u1", "2024-05-04T00:00:00Z", "Cy <cy@x.test>"),
      BackendStandin::reply("old", "u1", "2024-04-01T00:00:00Z"),    // before the marker
      BackendStandin::reply("other", "u2", "2024-05-05T00:00:00Z"),  // someone else's
  }));
  start_poller();
  sign_in("u1", TOKEN_A);
  ASSERT_TRUE(shows(3));
  // Two more cycles without titles: the first successful fetch only sets the count and announces
  // nothing.
  ASSERT_TRUE(more_updates(2));
  EXPECT_TRUE(display.titles().empty());

  // The sender's name is taken from reply_from with its quotes removed, which gives the title
  // Reply from Dora.
  ASSERT_TRUE(backend->add_replies(
      {BackendStandin::reply("r4", "u1", "2024-05-06T00:00:00Z", "\"Dora\" <d@x.test>")}));
  ASSERT_TRUE(shows(4));
  ASSERT_TRUE(more_updates(2));
  EXPECT_EQ(display.titles(), std::vector<std::string>{"Reply from Dora"});
}

TEST_F(ReplyPollerWorker, SignOutShowsZeroSendsNothingAndResetsAnnouncing) {
  ASSERT_TRUE(backend->add_replies({BackendStandin::reply("r1", "u1", "2024-05-02T00:00:00Z"),
                                    BackendStandin::reply("r2", "u1", "2024-05-03T00:00:00Z")}));
  start_poller();
  // Nobody signed in yet: the first cycle shows 0 without a request.
  ASSERT_TRUE(shows(0));
  sign_in("u1", TOKEN_A);
  ASSERT_TRUE(shows(2));

  store_session(*app->sessions, std::nullopt);
  ASSERT_TRUE(shows(0));
  // After the recorded requests are cleared, three signed-out cycles must add none.
  ASSERT_TRUE(backend->forget_requests());
  ASSERT_TRUE(more_updates(3));
  EXPECT_TRUE(backend->requests().empty());

  // Replies that came while signed out only show in the count.
  ASSERT_TRUE(backend->add_replies({BackendStandin::reply("r3", "u1", "2024-05-04T00:00:00Z")}));
  // Signing in again primes anew, so r3 only raises the count to 3 and is never announced.
  sign_in("u1", TOKEN_A);
  ASSERT_TRUE(shows(3));
  ASSERT_TRUE(more_updates(2));
  EXPECT_TRUE(display.titles().empty());
}

TEST_F(ReplyPollerWorker, SwitchingUsersAnnouncesTheNewUsersReplies) {
  ASSERT_TRUE(backend->add_replies({
      BackendStandin::reply("a1", "alice", "2024-05-02T00:00:00Z", "Ann <ann@x.test>"),
      BackendStandin::reply("b1", "bob", "2024-05-02T00:00:00Z", "Ben <ben@x.test>"),
      BackendStandin::reply("b2", "bob", "2024-05-03T00:00:00Z", "Bea <bea@x.test>"),
  }));
  start_poller();
  sign_in("alice", TOKEN_A);
  // Alice's first fetch only primes: her one reply shows in the count but is never announced.
  ASSERT_TRUE(shows(1));
  sign_in("bob", TOKEN_B);
  ASSERT_TRUE(shows(2));
  ASSERT_TRUE(more_updates(1));
  // Both of bob's replies are announced, newest first, in the order the query asks for.
  EXPECT_EQ(display.titles(), (std::vector<std::string>{"Reply from Bea", "Reply from Ben"}));
}

TEST_F(ReplyPollerWorker, RejectedTokenIsLoggedAndHealsWithTheNextPush) {
  // The backend accepts TOKEN_A and answers the token in its second list with 401 and a JWT
  // expired body, as the logged line below shows.
  ASSERT_TRUE(backend->set_tokens({TOKEN_A}, {STALE_TOKEN}));
  ASSERT_TRUE(backend->add_replies({BackendStandin::reply("r1", "u1", "2024-05-02T00:00:00Z")}));
  start_poller();
  sign_in("u1", TOKEN_A);
  ASSERT_TRUE(shows(1));

  sign_in("u1", STALE_TOKEN);
  const std::string line =
      "[quorvane] reply poll failed: 401 Unauthorized: "
      R"({"code": "PGRST303", "details": null, "hint": null, "message": "JWT expired"})"
      "\n";
  ASSERT_TRUE(eventually([&] { return stderr_capture->count(line) >= 1; }));
  const size_t updates_after_first_failure = display.updates();
  // The failure is logged again on each cycle; three lines mean at least two more failing cycles.
  ASSERT_TRUE(eventually([&] { return stderr_capture->count(line) >= 3; }));
  // A failing cycle leaves the tray alone, so the count stays 1.
  EXPECT_EQ(display.updates(), updates_after_first_failure);  // the count is left alone
  EXPECT_EQ(display.shown(), 1);

  // A new reply during the failures, then the refreshed token: still primed.
  ASSERT_TRUE(
      backend->add_replies({BackendStandin::reply("r2", "u1", "2024-05-03T00:00:00Z", "Eve <e@x.test>")}));
  // Same user, valid token again: priming survives the failed cycles, so the new reply is
  // announced.
  sign_in("u1", TOKEN_A);
  ASSERT_TRUE(shows(2));
  EXPECT_EQ(display.titles(), std::vector<std::string>{"Reply from Eve"});
}

TEST_F(ReplyPollerWorker, BackendFaultsAreLoggedAndTheNextCycleRecovers) {
  struct Fault {
    std::string name;
    std::string line_start;
  };
  const std::vector<Fault> faults = {
      {"500", "[quorvane] reply poll failed: 500 Internal Server Error: {\"code\": \"XX000\""},
      {"bad_json", "[quorvane] reply poll failed: error decoding response body"},
      {"cut", "[quorvane] reply poll failed: "},
      // A backend that never answers must not hold up the later cycles.
      {"hang", "[quorvane] reply poll failed: request timed out after 700 ms"},
      // Nor may one that answers without end fill the memory meanwhile.
      {"huge",
       "[quorvane] reply poll failed: error reading response body: response body is larger than 1048576 "
       "bytes\n"},
  };
  ASSERT_TRUE(backend->add_replies({BackendStandin::reply("r1", "u1", "2024-05-02T00:00:00Z")}));
  start_poller(700ms);
  sign_in("u1", TOKEN_A);
  ASSERT_TRUE(shows(1));

  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.name);
    const size_t failures_before = stderr_capture->count(fault.line_start);
    ASSERT_TRUE(backend->set_fault(fault.name));
    // The first failure under the fault; the update count is taken after it, and a second failure
    // must leave it unchanged.
    ASSERT_TRUE(eventually([&] { return stderr_capture->count(fault.line_start) >= failures_before + 1; }));
    const size_t updates = display.updates();
    ASSERT_TRUE(eventually([&] { return stderr_capture->count(fault.line_start) >= failures_before + 2; }));
    EXPECT_EQ(display.updates(), updates);

    ASSERT_TRUE(backend->set_fault("none"));
    // Lets go of requests the hang fault is holding, so the next cycle can succeed.
    ASSERT_TRUE(backend->release_held());
    // One good cycle after each fault brings the count back to 1.
    ASSERT_TRUE(more_updates(1));
    EXPECT_EQ(display.shown(), 1);
  }
  // Every failure is a line of its own.
  std::istringstream lines(stderr_capture->text());
  for (std::string line; std::getline(lines, line);) {
    if (line.find("reply poll failed") != std::string::npos) {
      EXPECT_EQ(line.rfind("[quorvane] reply poll failed: ", 0), 0u) << line;
    }
  }
}

TEST_F(ReplyPollerWorker, UnreachableBackendIsLoggedWithoutCredentials) {
  start_poller();
  sign_in("u1", TOKEN_A);
  // No replies were added, so the first successful cycle shows 0.
  ASSERT_TRUE(shows(0));
  backend->stop();
  // Two failures show that the worker keeps cycling with the backend gone; TearDown then checks
  // that no credential appears in them.
  ASSERT_TRUE(eventually([&] { return stderr_capture->count("[quorvane] reply poll failed: ") >= 2; }));
  EXPECT_EQ(display.shown(), 0);
}

// The spawned worker never ends, so it runs in a child process of its own.
TEST(SpawnReplyPoller, ReturnsAtOnceAndItsWorkerRunsTheFirstCycleWithoutWaiting) {
  // The threadsafe style re-runs the test binary for the death test, so the child process starts
  // without this process's threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The first badge update waits at the gate until set_value runs, so a worker run on the calling
  // thread would block there until the gate times out; _Exit ends the child without destructors
  // while the worker keeps running, and the code is 0 only if exactly one update came, it showed
  // 0, and the gate never timed out.
  EXPECT_EXIT(
      {
        AppConfig config;
        config.product_name = "Quorvane";
        config.backend_url = "http://127.0.0.1:9";  // no session: never asked
        config.poll_interval = 1h;                  // only the first cycle can be seen
        Display display;
        std::promise<void> spawned;
        display.gate = spawned.get_future().share();
        spawn_reply_poller(std::make_shared<PollApp>(config, display));
        spawned.set_value();  // a worker run on this thread would still be waiting at the gate
        const bool first_cycle = eventually([&] { return display.shown() == 0; }, 10s);
        std::_Exit(first_cycle && display.updates() == 1 && !display.gate_timed_out ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---- the client itself ------------------------------------------------------

std::string read_file(const std::string& path) {
  // A file that cannot be opened gives empty text; the test checks the main certificate for that.
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(HttpClientTls, TrustsTheGivenCertificateOnlyForTheGivenHosts) {
  const std::string certs = std::string(QUORVANE_SOURCE_DIR) + "/tests/fixtures/certs/";
  // The backend serves TLS with the fixture's certificate and key.
  BackendStandin backend(BackendStandinOptions{
      .anon_key = "k", .tokens = {"t"}, .tls = std::pair(certs + "localhost.crt", certs + "localhost.key")});
  ASSERT_NE(backend.port(), 0);
  const std::string pem = read_file(certs + "localhost.crt");
  ASSERT_FALSE(pem.empty());

  // Another self-signed certificate, to prove the trust is for that one only.
  char dir_template[] = "/tmp/quorvane-tls-XXXXXX";
  // mkdtemp fills in the XXXXXX of the template and creates the directory.
  const std::string dir = ::mkdtemp(dir_template);
  // A second self-signed certificate, also for CN localhost, that the backend does not use.
  const std::string make_other = "openssl req -x509 -newkey rsa:2048 -nodes -keyout " + dir + "/k.pem -out " +
                                 dir + "/c.pem -days 2 -subj /CN=localhost >/dev/null 2>&1";
  ASSERT_EQ(std::system(make_other.c_str()), 0);
  const std::string other_pem = read_file(dir + "/c.pem");
  // Once the certificate has been read, the directory is no longer needed.
  std::system(("rm -rf " + dir).c_str());

  const std::string url = backend.url() + "/rest/v1/outreach_messages?select=id";
  const shell::HttpHeaders headers = {{"apikey", "k"}, {"Authorization", "Bearer t"}};
  struct Case {
    const char* name;
    std::vector<std::string> hosts;
    std::string pem;
    bool reaches;
  };
  // The accepted case comes last: the TLS layer resumes sessions it has
  // accepted once in this process without asking again.
  const std::vector<Case> cases = {
      {"system trust only", {}, "", false},
      {"certificate trusted for another host", {"localhost"}, pem, false},
      {"another certificate trusted for this host", {"127.0.0.1"}, other_pem, false},
      {"trusted certificate for this host", {"127.0.0.1"}, pem, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shell::HttpClientOptions options;
    options.user_agent = USER_AGENT;
    options.timeout = 5s;
    // The hosts for which the given certificate is trusted, in addition to system trust.
    options.trusted_tls_hosts = c.hosts;
    options.trusted_tls_certificate_pem = c.pem;
    auto client = shell::make_http_client(options);
    ASSERT_TRUE(client.ok()) << client.error().message;
    auto response = client.value()->get(url, headers);
    if (c.reaches) {
      ASSERT_TRUE(response.ok()) << response.error().message;
      EXPECT_EQ(response.value().status, 200);
      EXPECT_EQ(response.value().body_raw, "[]");
      EXPECT_EQ(response.value().content_range, "*/*");
    } else {
      // Only the failure is checked here, not its message.
      EXPECT_FALSE(response.ok());
    }
  }
}

}  // namespace
}  // namespace quorvane

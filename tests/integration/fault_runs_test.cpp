// The real program (the configured client, a process of its own) against
// stand-ins that fail: a backend that hangs, hangs up, errs, refuses the
// token or answers without end; a notification daemon that is not there
// yet; a tray watcher that restarts; a web app that goes away while its
// page shows; an update server that lies. Through all of it the program
// keeps running, the tray keeps its last good count, no reply is announced
// twice and nothing unverified is installed. Every wait has a deadline.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "dbus_fixtures.hpp"
#include "support/backend_standin.hpp"
#include "support/child_process.hpp"
#include "support/release_files.hpp"
#include "support/test_app.hpp"
#include "support/test_config.hpp"
#include "support/webapp.hpp"
#include "updater/updater.hpp"
#include "xdotool_keys.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::BackendStandin;
using testing::BackendStandinOptions;
using testing::base64;
using testing::Child;
using testing::count_of;
using testing::fixture_path;
using testing::json_lines;
using testing::LineProcess;
using testing::pump_until;
using testing::read_text;
using testing::write_text;
using namespace std::chrono_literals;

const std::string ANON_KEY = "fault-anon-key-0123456789";
const std::string TOKEN = "fault-access-token-0123456789";
const std::string USER = "fault-user";
const std::string MARKER = "2024-05-01T10:00:00.000Z";

// What a fault may not change and what healing must bring: the program
// runs, the tray shows the last good count, each reply was announced at
// most once.
class FaultRun : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = fs::path(temp_.path());
    start_private_bus();
    backend_ = std::make_unique<BackendStandin>(
        BackendStandinOptions{.anon_key = ANON_KEY, .tokens = {TOKEN}, .tls = std::nullopt});
    ASSERT_NE(backend_->port(), 0);
    start_web_app(0);
    ASSERT_NE(web_port_, 0);
    host_ = std::make_unique<LineProcess>(
        std::vector<std::string>{"/usr/bin/python3", fixture_path("fake_tray_host.py")});
    ASSERT_TRUE(host_->next_line().has_value()) << "the fake tray host did not start";
    host({{"cmd", "start_watcher"}});
  }

  void TearDown() override {
    const bool ran = program_ && program_->alive();
    if (program_) program_->stop();
    if (HasFailure()) {
      std::fprintf(stderr, "--- the program's standard error (%s) ---\n%s", ran ? "was running" : "had ended",
                   program_stderr().c_str());
    }
    program_.reset();
    daemon_.reset();
    host_.reset();
    web_.reset();
    backend_.reset();
    bus_.reset();
    if (!old_bus_.empty()) g_setenv("DBUS_SESSION_BUS_ADDRESS", old_bus_.c_str(), TRUE);
  }

  // A bus of our own where nothing is activatable: a notification daemon
  // that is absent stays absent (the session's bus would start one).
  void start_private_bus() {
    const fs::path config = work_ / "bus.conf";
    write_text(config,
               "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>");
    bus_ = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/dbus-daemon", "--nofork", "--print-address=1",
                                 "--config-file=" + config.string()},
        (work_ / "bus.stderr").string());
    auto address = bus_->line();
    ASSERT_TRUE(address.has_value()) << "dbus-daemon did not start";
    if (const char* old = g_getenv("DBUS_SESSION_BUS_ADDRESS")) old_bus_ = old;
    g_setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), TRUE);
  }

  void start_web_app(int port) {
    web_ = std::make_unique<testing::WebApp>(
        testing::WebApp::Options{.port = port, .log = (work_ / "web.log").string()});
    web_port_ = web_->port();
  }

  void start_daemon() {
    daemon_ = std::make_unique<LineProcess>(
        std::vector<std::string>{"/usr/bin/python3", fixture_path("fake_notification_daemon.py"), "--log",
                                 (work_ / "notify.jsonl").string()});
    ASSERT_EQ(daemon_->next_line(), "READY");
  }

  // Starts the program signed in as USER, and waits for its tray to register
  // and show the first count.
  void start_program(json overrides = json::object()) {
    const std::string signin = "https://localhost:" + std::to_string(web_port_) +
                               "/demo-signin?token=" + TOKEN + "&user=" + USER + "&last_seen=" + MARKER +
                               "&then=";
    json config = web_->overrides();
    config.update({
        {"web_app_url", signin},
        {"backend_url", backend_->url()},
        {"backend_anon_key", ANON_KEY},
        {"remote_urls", json::array({"https://localhost:*/*"})},
        {"data_root", (work_ / "data").string()},
        {"poll_interval_ms", 300},
        {"poll_request_timeout_ms", 1000},
    });
    config.update(overrides);
    write_text(work_ / "config.json", config.dump());
    const fs::path home = work_ / "home";
    fs::create_directories(home);
    program_ = std::make_unique<Child>(
        std::vector<std::string>{QUORVANE_CONFIGURED_EXECUTABLE, (work_ / "config.json").string()},
        (work_ / "program.stderr").string(), testing::private_home_env(home.string()));
    json registered = host({{"cmd", "wait_registrations"}, {"count", 1}, {"timeout", 60}}, 70s);
    ASSERT_EQ(registered["registrations"].size(), 1u) << registered.dump();
    tray_service_ = registered["registrations"][0]["service"];
  }

  json host(const json& command, std::chrono::milliseconds timeout = 30s) {
    json answer = host_->request(command, timeout);
    EXPECT_TRUE(answer.value("ok", false)) << command.dump() << " -> " << answer.dump();
    return answer;
  }

  // The count beside the tray icon ("" for none).
  std::string tray_label() {
    json answer = host_->request({{"cmd", "properties"}, {"service", tray_service_}});
    if (!answer.value("ok", false)) return "(no answer)";
    return answer["properties"].value("XAyatanaLabel", "(none)");
  }

  bool tray_shows(int64_t count, std::chrono::milliseconds deadline = 30s) {
    const std::string wanted = count == 0 ? "" : std::to_string(count);
    return pump_until([&] { return tray_label() == wanted; }, deadline);
  }

  std::vector<std::string> notified() {
    std::vector<std::string> titles;
    for (const json& record : json_lines(work_ / "notify.jsonl"))
      titles.push_back(record.value("summary", "") + " | " + record.value("body", ""));
    return titles;
  }

  std::string program_stderr() { return read_text(work_ / "program.stderr"); }

  // A new reply of the signed-in user, later than every earlier one.
  json next_reply(const std::string& sender) {
    ++replies_;
    char when[32];
    std::snprintf(when, sizeof when, "2024-06-%02dT10:00:00Z", replies_);
    return BackendStandin::reply("reply-" + std::to_string(replies_), USER, when,
                                 sender + " <x@example.test>", "Subject " + std::to_string(replies_));
  }

  // Adds a reply and waits for it to be counted and announced once.
  void reply_arrives(const std::string& sender, int64_t new_count) {
    ASSERT_TRUE(backend_->add_replies({next_reply(sender)}));
    ASSERT_TRUE(tray_shows(new_count)) << "shows " << tray_label();
    const std::string title = "Reply from " + sender;
    ASSERT_TRUE(pump_until(
        [&] {
          auto all = notified();
          return std::any_of(all.begin(), all.end(),
                             [&](const std::string& t) { return t.rfind(title, 0) == 0; });
        },
        20s))
        << "no notification " << title;
  }

  void expect_each_announced_once() {
    std::map<std::string, int> seen;
    for (const auto& title : notified()) ++seen[title];
    for (const auto& [title, times] : seen) EXPECT_EQ(times, 1) << title;
  }

  testing::TempDir temp_;
  fs::path work_;
  std::string old_bus_;
  std::unique_ptr<Child> bus_;
  std::unique_ptr<BackendStandin> backend_;
  std::unique_ptr<testing::WebApp> web_;
  int web_port_ = 0;
  std::unique_ptr<LineProcess> host_;
  std::unique_ptr<LineProcess> daemon_;
  std::unique_ptr<Child> program_;
  std::string tray_service_;
  int replies_ = 0;
};

// ---- the backend ----------------------------------------------------------------------

TEST_F(FaultRun, BackendFaultsKeepTheLastCountAndHealWithoutAnnouncingTwice) {
  start_daemon();
  ASSERT_TRUE(backend_->add_replies({next_reply("First")}));
  start_program();
  ASSERT_TRUE(tray_shows(1));

  struct Fault {
    std::string name;
    std::function<void(BackendStandin&)> fail, heal;
    std::string logged;  // the start of the log line each failed cycle writes
  };
  auto fault = [](const char* which) {
    return [which](BackendStandin& b) { ASSERT_TRUE(b.set_fault(which)); };
  };
  auto none = [](BackendStandin& b) {
    ASSERT_TRUE(b.set_fault("none"));
    ASSERT_TRUE(b.release_held());
  };
  const std::vector<Fault> faults = {
      {"hangs", fault("hang"), none, "reply poll failed: request timed out after 1000 ms"},
      {"hangs up mid-answer", fault("cut"), none, "reply poll failed: "},
      {"answers 500", fault("500"), none, "reply poll failed: 500 Internal Server Error"},
      {"refuses the token (401)", [](BackendStandin& b) { ASSERT_TRUE(b.set_tokens({}, {TOKEN})); },
       [](BackendStandin& b) { ASSERT_TRUE(b.set_tokens({TOKEN})); }, "reply poll failed: 401 Unauthorized"},
      {"answers malformed rows", fault("bad_json"), none, "reply poll failed: error decoding response body"},
      {"answers without end", fault("huge"), none,
       "reply poll failed: error reading response body: response body is larger than 1048576 bytes"},
  };
  int64_t count = 1;
  for (const auto& f : faults) {
    SCOPED_TRACE("the backend " + f.name);
    const size_t logged_before = count_of(program_stderr(), f.logged);
    const size_t requests_before = backend_->requests().size();
    f.fail(*backend_);
    // Two failed cycles at least, then the tray still shows the last count.
    ASSERT_TRUE(pump_until([&] { return count_of(program_stderr(), f.logged) >= logged_before + 2; }, 30s));
    EXPECT_GE(backend_->requests().size(), requests_before + 2);
    EXPECT_EQ(tray_label(), std::to_string(count));
    ASSERT_TRUE(program_->alive());
    f.heal(*backend_);
    reply_arrives("Healed " + f.name, ++count);
  }
  expect_each_announced_once();
  EXPECT_EQ(notified().size(), faults.size());

  // The last one: the backend process ends; the program goes on alone.
  backend_->stop();
  const size_t logged_before = count_of(program_stderr(), "reply poll failed: ");
  ASSERT_TRUE(pump_until(
      [&] { return count_of(program_stderr(), "reply poll failed: ") >= logged_before + 2; }, 30s));
  EXPECT_EQ(tray_label(), std::to_string(count));
  EXPECT_TRUE(program_->alive());
}

// ---- desktop peers ----------------------------------------------------------------------

TEST_F(FaultRun, NotificationDaemonAndTrayWatcherComeAndGo) {
  ASSERT_TRUE(backend_->add_replies({next_reply("Before start")}));
  start_program();
  ASSERT_TRUE(tray_shows(1));

  // No daemon: the reply is counted, its notification goes nowhere.
  ASSERT_TRUE(backend_->add_replies({next_reply("Nobody listening")}));
  ASSERT_TRUE(tray_shows(2));
  ASSERT_TRUE(program_->alive());

  // The daemon appears: the next reply reaches it, the earlier one is not replayed.
  start_daemon();
  reply_arrives("Daemon up", 3);
  EXPECT_EQ(notified(), std::vector<std::string>{"Reply from Daemon up | Subject 3"});

  // The watcher restarts: the item registers again and keeps its count.
  host({{"cmd", "stop_watcher"}});
  ASSERT_TRUE(backend_->add_replies({next_reply("Watcher away")}));
  ASSERT_TRUE(tray_shows(4));
  host({{"cmd", "start_watcher"}});
  json registrations = host({{"cmd", "wait_registrations"}, {"count", 2}})["registrations"];
  ASSERT_EQ(registrations.size(), 2u);
  EXPECT_EQ(registrations[1]["service"], tray_service_);
  EXPECT_EQ(tray_label(), "4");
  reply_arrives("Watcher back", 5);

  // The daemon goes away again and comes back.
  daemon_.reset();
  ASSERT_TRUE(backend_->add_replies({next_reply("Daemon gone")}));
  ASSERT_TRUE(tray_shows(6));
  start_daemon();
  reply_arrives("Daemon again", 7);
  EXPECT_EQ(notified(), (std::vector<std::string>{
                            "Reply from Daemon up | Subject 3", "Reply from Watcher away | Subject 4",
                            "Reply from Watcher back | Subject 5", "Reply from Daemon again | Subject 7"}));
  EXPECT_TRUE(program_->alive());
}

// ---- the web app ----------------------------------------------------------------------

std::vector<std::string> web_paths(const fs::path& log) {
  std::vector<std::string> paths;
  for (const json& entry : json_lines(log)) paths.push_back(entry.value("path", ""));
  return paths;
}

TEST_F(FaultRun, WebAppGoneWhileItsPageShowsComesBackOnItsOwn) {
  start_daemon();
  ASSERT_TRUE(backend_->add_replies({next_reply("First")}));
  start_program();
  ASSERT_TRUE(tray_shows(1));
  const fs::path web_log = work_ / "web.log";
  ASSERT_TRUE(pump_until(
      [&] {
        auto paths = web_paths(web_log);
        return std::count(paths.begin(), paths.end(), "/dashboard") >= 1;
      },
      60s));

  // The network goes: the page stays, the poller goes on.
  const int port = web_port_;
  web_->stop();
  reply_arrives("While offline", 2);

  // Where the web app was, connections are now taken and dropped unanswered.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int yes = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  int dropped = 0;
  const auto drop_connections = [&] {
    for (int c; (c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
      ::close(c);
      ++dropped;
    }
  };

  // The user reloads (Ctrl+R): the load fails and our page takes its place,
  // which tries again by itself.
  std::string window;
  ASSERT_TRUE(pump_until([&] { return !(window = testing::visible_window()).empty(); }, 20s));
  // No window manager: nothing else gives the window the focus. The key then
  // comes through XTEST, as a keyboard's would.
  testing::xdotool({"windowfocus", "--sync", window, "key", "ctrl+r"});
  const bool retried = pump_until(
      [&] {
        drop_connections();
        return dropped >= 2;
      },
      40s);
  ::close(listener);
  ASSERT_TRUE(retried) << dropped << " connection(s) while the web app was away";
  ASSERT_TRUE(program_->alive());

  // The network comes back: the page loads again by itself.
  const size_t dashboards = [&] {
    auto paths = web_paths(web_log);
    return static_cast<size_t>(std::count(paths.begin(), paths.end(), "/dashboard"));
  }();
  start_web_app(port);
  ASSERT_EQ(web_port_, port);
  ASSERT_TRUE(pump_until(
      [&] {
        auto paths = web_paths(web_log);
        return static_cast<size_t>(std::count(paths.begin(), paths.end(), "/dashboard")) > dashboards;
      },
      40s))
      << "the page was not loaded again";
  // Signed in as before: new replies are still counted and announced once.
  reply_arrives("Back online", 3);
  expect_each_announced_once();
  EXPECT_TRUE(program_->alive());
}

// ---- the update server ----------------------------------------------------------------

// Keys, a signed package and a server, shared by the update cases.
class LyingUpdateServer : public FaultRun {
 protected:
  void SetUp() override {
    FaultRun::SetUp();
    if (HasFatalFailure()) return;
    srv_ = work_ / "srv";
    fs::create_directories(srv_);
    // A release as the release script makes it: a gzip'd tree, signed with
    // a comment naming its version, target and architecture.
    write_text(srv_ / "package",
               testing::release_tarball(
                   {testing::tar_folder("./"), testing::tar_folder("./bin"),
                    testing::tar_file("./bin/quorvane", "quorvane 0.2.0 program\n" + std::string(4096, 'p'),
                                      0755)}));
    const std::string comment = "version:0.2.0 target:linux arch:" + processor_architecture();
    ASSERT_TRUE(testing::make_signing_key(work_, "good"));
    ASSERT_TRUE(testing::make_signing_key(work_, "other"));
    ASSERT_TRUE(testing::sign_file(work_ / "good.sec", srv_ / "package", work_ / "package.sig", comment));
    ASSERT_TRUE(testing::sign_file(work_ / "other.sec", srv_ / "package", work_ / "other.sig", comment));
    package_ = read_text(srv_ / "package");
    public_key_ = base64(read_text(work_ / "good.pub"));
    good_signature_ = base64(read_text(work_ / "package.sig"));
    other_signature_ = base64(read_text(work_ / "other.sig"));
    write_text(srv_ / "routes.json", "{}");
    server_ = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/python3", fixture_path("update_server.py"), srv_.string()},
        (work_ / "update.stderr").string());
    auto port = server_->line();
    ASSERT_TRUE(port.has_value()) << "the update server did not start";
    base_ = "http://127.0.0.1:" + *port;
    // A per-user install of 0.1.0, the kind that updates itself.
    install_root_ = work_ / "home" / "quorvane";
    install_path_ = testing::make_user_install(install_root_, "0.1.0", "old program");
  }

  void TearDown() override {
    server_.reset();
    FaultRun::TearDown();
  }

  std::string check_path() const { return "/desktop/updates/linux/" + processor_architecture() + "/0.1.0"; }

  // The update is offered with this signature; the package is served so.
  void offer(const std::string& signature, json package_route) {
    const json manifest = {{"version", "0.2.0"}, {"url", base_ + "/package"}, {"signature", signature}};
    package_route["file"] = "package";
    write_text(srv_ / "routes.json",
               json{{check_path(), {{"status", 200}, {"body", manifest.dump()}}}, {"/package", package_route}}
                   .dump());
  }

  // While a download runs, its temporary files may wait in the install.
  void expect_nothing_installed(bool download_running = false) {
    EXPECT_EQ(fs::read_symlink(install_root_ / "current"), "versions/0.1.0");
    EXPECT_EQ(read_text(install_path_), "old program");
    if (download_running) return;
    for (const auto& entry : fs::directory_iterator(install_root_ / "versions")) {
      EXPECT_EQ(entry.path().filename(), "0.1.0") << "left behind: " << entry.path();
    }
  }

  fs::path srv_, install_root_, install_path_;
  std::string package_, public_key_, good_signature_, other_signature_, base_;
  std::unique_ptr<Child> server_;
};

TEST_F(LyingUpdateServer, NothingUnverifiedIsInstalledAndTheProgramGoesOn) {
  start_daemon();
  start_program({{"update_endpoint", base_ + "/desktop/updates/{{target}}/{{arch}}/{{current_version}}"},
                 {"updater_public_key", public_key_},
                 {"update_executable_path", install_path_.string()}});
  const auto check_from_tray = [&] {
    host({{"cmd", "click"}, {"service", tray_service_}, {"label", "Check for Updates\u2026"}});
  };
  const auto notice_after = [&](size_t before) {
    std::string notice;
    pump_until(
        [&] {
          auto all = notified();
          if (all.size() <= before) return false;
          notice = all[before];
          return true;
        },
        30s);
    return notice;
  };

  struct Lie {
    std::string name;
    std::string signature;
    json package_route;
    std::string notice_start;
  };
  const size_t size = package_.size();
  const std::vector<Lie> lies = {
      {"signed by another key",
       other_signature_,
       {{"status", 200}},
       "Update failed | the update signature is not valid: "},
      {"declares more bytes than it sends",
       good_signature_,
       {{"status", 200}, {"length", size + 1000}},
       "Update failed | could not download the update: the answer was cut short "},
      {"declares fewer bytes than the package",
       good_signature_,
       {{"status", 200}, {"length", size - 100}},
       "Update failed | the update signature is not valid: "},
      {"hangs up halfway",
       good_signature_,
       {{"status", 200}, {"cut_after", size / 2}},
       "Update failed | could not download the update: the answer was cut short "},
      {"signature that is not one",
       base64("untrusted comment: x\nnot base64 at all\n"),
       {{"status", 200}},
       "Update failed | the update signature is unusable: "},
  };
  for (const auto& lie : lies) {
    SCOPED_TRACE("the update server " + lie.name);
    offer(lie.signature, lie.package_route);
    const size_t before = notified().size();
    check_from_tray();
    const std::string notice = notice_after(before);
    EXPECT_EQ(notice.rfind(lie.notice_start, 0), 0u) << notice;
    expect_nothing_installed();
    ASSERT_TRUE(program_->alive());
  }

  // A body without end, slow enough never to time out: that check stays
  // busy, and the program, the poller and later checks do not wait for it.
  const auto package_requests = [&] {
    std::istringstream log(read_text(srv_ / "requests.log"));
    size_t packages = 0;
    for (std::string line; std::getline(log, line);) packages += line == "/package";
    return packages;
  };
  const size_t packages_before = package_requests();
  offer(good_signature_, {{"status", 200}, {"endless", 0.05}});
  check_from_tray();
  ASSERT_TRUE(pump_until([&] { return package_requests() > packages_before; }, 20s));
  ASSERT_TRUE(backend_->add_replies({next_reply("During the endless download")}));
  ASSERT_TRUE(tray_shows(1));
  expect_nothing_installed(/*download_running=*/true);

  // Told the truth, the same program installs the update: the checks above
  // failed for the lie, not for the set-up.
  offer(good_signature_, {{"status", 200}});
  const size_t before = notified().size();
  check_from_tray();
  std::string notice;
  ASSERT_TRUE(pump_until(
      [&] {
        auto all = notified();
        for (size_t i = before; i < all.size(); ++i) {
          if (all[i].rfind("Update installed", 0) == 0) notice = all[i];
        }
        return !notice.empty();
      },
      30s));
  EXPECT_EQ(fs::read_symlink(install_root_ / "current"), "versions/0.2.0");
  EXPECT_EQ(read_text(install_root_ / "current/bin/quorvane"),
            "quorvane 0.2.0 program\n" + std::string(4096, 'p'));
  EXPECT_TRUE(program_->alive());
}

// The same endless body against the updater's whole-transfer deadline: the
// check ends, with an error, and installs nothing.
TEST_F(LyingUpdateServer, EndlessBodyEndsAtTheDeadline) {
  struct Case {
    std::string name;
    json routes;
  };
  const json endless = {{"status", 200}, {"endless", 0.05}};
  const json manifest = {{"version", "0.2.0"}, {"url", base_ + "/package"}, {"signature", good_signature_}};
  const std::vector<Case> cases = {
      {"manifest", {{check_path(), endless}}},
      {"package", {{check_path(), {{"status", 200}, {"body", manifest.dump()}}}, {"/package", endless}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(srv_ / "routes.json", c.routes.dump());
    UpdaterSettings settings;
    settings.endpoint = base_ + "/desktop/updates/{{target}}/{{arch}}/{{current_version}}";
    settings.public_key = public_key_;
    settings.current_version = "0.1.0";
    settings.executable = install_path_.string();
    settings.timeout = 5s;
    settings.deadline = 2s;
    auto updater = Updater::create(settings);
    ASSERT_TRUE(updater.ok()) << updater.error().message;
    const auto started = std::chrono::steady_clock::now();
    auto found = updater.value().check();
    std::string error;
    if (!found) {
      error = found.error().message;
    } else {
      ASSERT_TRUE(found.value().has_value());
      auto installed = updater.value().download_and_install(*found.value());
      ASSERT_FALSE(installed.ok());
      error = installed.error().message;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_NE(error.find("not finished within 2 s"), std::string::npos) << error;
    expect_nothing_installed();
  }
}

}  // namespace
}  // namespace quorvane

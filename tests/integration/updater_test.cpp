// The update flow against a local update server: what is requested, what is
// installed, and what the user and the log are told.
#include "updater/updater.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/release_files.hpp"
#include "support/stub_app.hpp"
#include "support/test_config.hpp"
#include "updater/update_check.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Notice = std::pair<std::string, std::string>;
using quorvane::testing::base64;
using quorvane::testing::make_signing_key;
using quorvane::testing::make_user_install;
using quorvane::testing::read_text;
using quorvane::testing::release_tarball;
using quorvane::testing::sign_file;
using quorvane::testing::tar_file;
using quorvane::testing::tar_folder;
using quorvane::testing::tar_symlink;
using quorvane::testing::TarEntry;
using quorvane::testing::write_text;

// Records notifications; nothing else of the application is used by the flow.
class FakeApp : public quorvane::fakes::StubApp {
 public:
  using StubApp::StubApp;

  // Records under the lock because spawned checks call this from their own threads, and returns
  // success so the update flow never sees a failed notification.
  quorvane::Result<void> notify(const std::string& title, const std::string& body) override {
    std::lock_guard lock(mutex_);
    notices_.emplace_back(title, body);
    return {};
  }
  // Returns a copy taken under the lock, so a test can compare or iterate over it while background
  // checks are still appending.
  std::vector<Notice> notices() {
    std::lock_guard lock(mutex_);
    return notices_;
  }

 private:
  std::mutex mutex_;
  std::vector<Notice> notices_;
};

// Polls every 10ms and returns true as soon as the condition holds, or false once the deadline has
// passed; the condition is tested before the deadline on each pass, so a condition already true
// returns at once even with a zero limit.
template <class Condition>
bool wait_until(Condition condition, std::chrono::milliseconds limit = 20s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The machine name from uname, used to build the expected check path and the arch in signed
// comments, so the expectations follow whichever machine runs the suite.
std::string architecture() {
  struct utsname names {};
  uname(&names);
  return names.machine;
}

// "[quorvane] ..." lines among whatever else the libraries print.
std::vector<std::string> our_lines(const std::string& stderr_text) {
  // Only lines that begin with the prefix, including its trailing space, are kept; everything else
  // on standard error is dropped.
  std::vector<std::string> lines;
  std::stringstream in(stderr_text);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("[quorvane] ")) lines.push_back(line);
  }
  return lines;
}

// Suite-wide state holds one temporary root, the signed packages and one local server process;
// each test gets its own per-user install under that root.
class UpdaterTest : public ::testing::Test {
 protected:
  // Packages and signatures must be written before the server starts, because the server is given
  // the srv folder to serve from.
  static void SetUpTestSuite() {
    // mkdtemp replaces the XXXXXX in place, so the pattern has to be a writable array rather than
    // a string literal.
    char pattern[] = "/tmp/updater-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "srv");
    const std::string srv = (root_ / "srv").string();
    const std::string arch = architecture();

    // Packages: gzip'd trees, the way the release script makes them.
    const std::vector<TarEntry> tree = {
        tar_folder("./"), tar_folder("./bin"), tar_file("./bin/quorvane", "quorvane 0.2.0 program\n", 0755),
        tar_file("./lib/quorvane/web-extensions/libquorvane-page-ipc.so", "extension 0.2.0\n", 0755)};
    // Each bad package is the good tree plus exactly one extra entry, so only that entry can be
    // the reason it is refused.
    const auto with = [&](const TarEntry& extra) {
      std::vector<TarEntry> entries = tree;
      entries.push_back(extra);
      return entries;
    };
    write_text(root_ / "srv/package", release_tarball(tree));
    // The symlink target climbs well past the install root, so a careless unpack would leave a
    // link at root_/outside, which expect_install_untouched looks for.
    write_text(root_ / "srv/hostile",
               release_tarball(with(tar_symlink("./lib/quorvane/escape", "../../../../../../outside"))));
    // The entry name goes through bin and then climbs up, so a careless unpack would write
    // root_/outside-file.
    write_text(root_ / "srv/climbing",
               release_tarball(with(tar_file("./bin/../../../../outside-file", "x", 0755))));
    write_text(root_ / "srv/no-program",
               release_tarball({tar_folder("./"), tar_file("./share/readme", "hi\n", 0755)}));
    // The good gzip bytes with junk appended: signed by nobody, and offered with the good
    // package's signature.
    write_text(root_ / "srv/tampered", read_text(root_ / "srv/package") + "extra");
    const auto sign = [&](const std::string& key, const std::string& file, const std::string& out,
                          const std::string& comment) {
      return sign_file(root_ / (key + ".sec"), root_ / "srv" / file, root_ / out, comment);
    };
    // The comment the updater should accept: version 0.2.0 for linux on this machine's
    // architecture.
    const std::string meant = "version:0.2.0 target:linux arch:" + arch;
    ASSERT_TRUE(make_signing_key(root_, "good"));
    ASSERT_TRUE(make_signing_key(root_, "other"));
    ASSERT_TRUE(sign("good", "package", "package.sig", meant));
    ASSERT_TRUE(sign("other", "package", "package.other.sig", meant));
    ASSERT_TRUE(sign("good", "no-program", "no-program.sig", meant));
    ASSERT_TRUE(sign("good", "hostile", "hostile.sig", meant));
    ASSERT_TRUE(sign("good", "climbing", "climbing.sig", meant));
    // The 0.1.0 release, signed as such, offered again as 0.2.0.
    ASSERT_TRUE(sign("good", "package", "old-release.sig", "version:0.1.0 target:linux arch:" + arch));
    // These three reuse the good package and key, so only the comment can make the updater refuse
    // them.
    ASSERT_TRUE(sign("good", "package", "other-arch.sig", "version:0.2.0 target:linux arch:riscv64"));
    ASSERT_TRUE(sign("good", "package", "other-version.sig", "version:0.3.0 target:linux arch:" + arch));
    ASSERT_TRUE(sign("good", "package", "plain-comment.sig", ""));
    // The updater is configured with the base64 of the good public key, so anything signed by
    // "other" fails with the wrong key.
    public_key_ = base64(read_text(root_ / "good.pub"));
    good_signature_ = signature("package.sig");
    other_signature_ = signature("package.other.sig");

    GError* error = nullptr;
    // The server is started with a stdout pipe so its first line can be read; error is only
    // dereferenced when the subprocess could not be created.
    server_ = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error, "/usr/bin/python3",
                               QUORVANE_SOURCE_DIR "/tests/fixtures/update_server.py", srv.c_str(), nullptr);
    ASSERT_NE(server_, nullptr) << error->message;
    GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(server_));
    char* line = g_data_input_stream_read_line(out, nullptr, nullptr, nullptr);
    g_object_unref(out);
    ASSERT_NE(line, nullptr) << "update server did not start";
    // The server's first line is the port it listens on, for example "43123"; every URL in the
    // tests is built from it.
    port_ = std::stoi(line);
    g_free(line);
  }

  // Force exit and then wait so the process is reaped before the root and its files are removed;
  // g_clear_object also resets server_ to null.
  static void TearDownTestSuite() {
    if (server_) {
      g_subprocess_force_exit(server_);
      g_subprocess_wait(server_, nullptr, nullptr);
      g_clear_object(&server_);
    }
    fs::remove_all(root_);
  }

  // A per-user install of 0.1.0 of its own for every test.
  void SetUp() override {
    // The counter gives every call, including repeated calls inside one test, a fresh tree, such
    // as home-1/quorvane, then home-2/quorvane.
    install_root_ = root_ / ("home-" + std::to_string(++counter_)) / "quorvane";
    program_ = make_user_install(install_root_, "0.1.0", "old program");
    // Removing the log makes requests() count only this test's requests, and serve({}) clears
    // routes left by an earlier test.
    fs::remove(root_ / "srv/requests.log");
    serve({});
  }

  static std::string signature(const std::string& file) { return base64(read_text(root_ / file)); }

  // Plain http on loopback: the tests below show this endpoint accepted while plain http to other
  // hosts is refused.
  static std::string base() { return "http://127.0.0.1:" + std::to_string(port_); }
  // The path the updater should request for 0.1.0, for example
  // "/desktop/updates/linux/x86_64/0.1.0", matching the endpoint template from config() with
  // target linux.
  static std::string check_path() { return "/desktop/updates/linux/" + architecture() + "/0.1.0"; }

  // Routes are swapped by rewriting routes.json, so tests change answers between checks without
  // restarting the server.
  static void serve(const nlohmann::json& routes) { write_text(root_ / "srv/routes.json", routes.dump()); }

  // A flat manifest offering 0.2.0; the package URL points back at this server, so it is plain
  // http on loopback like the endpoint.
  static nlohmann::json manifest(const std::string& signature, const std::string& package_path = "/package") {
    return {{"version", "0.2.0"},
            {"notes", "Faster start"},
            {"pub_date", "2025-01-02T03:04:05Z"},
            {"url", base() + package_path},
            {"signature", signature}};
  }

  // The update is offered with this signature and this package file (none: 404).
  static void offer(const std::string& signature, const std::string& package_file = "package") {
    // An empty package_file leaves /package answering 404, which the table below expects as
    // "update download failed: 404".
    nlohmann::json package = {{"status", 404}};
    if (!package_file.empty()) package = {{"status", 200}, {"file", package_file}};
    serve({{check_path(), {{"status", 200}, {"body", manifest(signature).dump()}}}, {"/package", package}});
  }

  // One entry per request the server logged; tests compare the entries with check_path(), and a
  // missing log reads as no requests.
  static std::vector<std::string> requests() {
    std::vector<std::string> lines;
    std::stringstream in(read_text(root_ / "srv/requests.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The 100ms startup delay keeps the startup test short, and the executable path points into
  // install_root_, which makes this look like a per-user install.
  quorvane::AppConfig config() const {
    quorvane::AppConfig config;
    config.product_name = "Quorvane";
    config.version = "0.1.0";
    config.update_endpoint = base() + "/desktop/updates/{{target}}/{{arch}}/{{current_version}}";
    config.updater_public_key = public_key_;
    config.startup_update_delay = 100ms;
    config.update_executable_path = program_.string();
    return config;
  }

  // Runs one check to its end; returns what went to standard error.
  std::string run_check(const std::shared_ptr<FakeApp>& app, bool interactive) {
    // check_for_updates runs the whole check on this thread, so everything it prints lands between
    // the capture calls.
    testing::internal::CaptureStderr();
    quorvane::check_for_updates(app, interactive);
    return testing::internal::GetCapturedStderr();
  }

  // The current link still points at 0.1.0, no other version folder or stray top-level entry is
  // left, and nothing escaped into root_.
  void expect_install_untouched(const std::string& what = "") {
    EXPECT_EQ(fs::read_symlink(install_root_ / "current"), "versions/0.1.0") << what;
    EXPECT_EQ(read_text(program_), "old program") << what;
    for (const auto& entry : fs::directory_iterator(install_root_ / "versions")) {
      EXPECT_EQ(entry.path().filename(), "0.1.0") << what << ": left behind " << entry.path();
    }
    for (const auto& entry : fs::directory_iterator(install_root_)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "versions" || name == "current" || name == ".update-lock")
          << what << ": left behind " << entry.path();
    }
    // symlink_status is used so that a dangling link at root_/outside still counts as present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "outside"))) << what;
    EXPECT_FALSE(fs::exists(root_ / "outside-file")) << what;
  }

  // The current link now points at 0.2.0 and holds the packaged files.
  void expect_installed(const std::string& what = "") {
    EXPECT_EQ(fs::read_symlink(install_root_ / "current"), "versions/0.2.0") << what;
    EXPECT_EQ(read_text(install_root_ / "current/bin/quorvane"), "quorvane 0.2.0 program\n") << what;
    EXPECT_EQ(read_text(install_root_ / "current/lib/quorvane/web-extensions/libquorvane-page-ipc.so"),
              "extension 0.2.0\n")
        << what;
    struct stat info {};
    ASSERT_EQ(stat((install_root_ / "current/bin/quorvane").c_str(), &info), 0);
    // Masking with 07777 drops the file-type bits, so this compares only the 0755 mode the tar
    // entry carried.
    EXPECT_EQ(info.st_mode & 07777, 0755u) << what;
    // The running version stays until the new one has started.
    EXPECT_EQ(read_text(program_), "old program") << what;
  }

  // Statics are shared by the whole suite and set once; install_root_ and program_ are per test
  // and reset by SetUp().
  static inline fs::path root_;
  static inline GSubprocess* server_ = nullptr;
  static inline int port_ = 0;
  static inline int counter_ = 0;
  static inline std::string public_key_, good_signature_, other_signature_;
  fs::path install_root_, program_;
};

// Three ways of saying there is nothing newer, each tried in both modes: one request, nothing
// logged, and a notice only when the user asked.
TEST_F(UpdaterTest, NoNewerVersionIsReportedOnlyWhenAsked) {
  const std::vector<std::pair<const char*, nlohmann::json>> answers = {
      {"204", {{"status", 204}}},
      {"same version", {{"status", 200}, {"body", R"({"version": "0.1.0"})"}}},
      {"older version",
       {{"status", 200},
        {"body", R"({"version": "0.0.9", "url": "http://127.0.0.1/x", "signature": "eA=="})"}}},
  };
  for (const auto& [name, answer] : answers) {
    serve({{check_path(), answer}});
    for (bool interactive : {true, false}) {
      // The log is cleared for every run so that each expectation counts exactly one request.
      fs::remove(root_ / "srv/requests.log");
      auto app = std::make_shared<FakeApp>(config());
      std::string err = run_check(app, interactive);
      EXPECT_EQ(requests(), std::vector<std::string>{check_path()}) << name;
      EXPECT_TRUE(our_lines(err).empty()) << name << ": " << err;
      std::vector<Notice> expected;
      if (interactive) expected = {{"You're up to date", "Quorvane is running the latest version."}};
      EXPECT_EQ(app->notices(), expected) << name << (interactive ? " (interactive)" : " (silent)");
    }
  }
  expect_install_untouched();
}

TEST_F(UpdaterTest, NewerVersionIsInstalledAndAnnouncedInBothModes) {
  // The key the per-platform manifest is looked up by, for example "linux-x86_64".
  const std::string arch_key = "linux-" + architecture();
  struct Case {
    const char* name;
    nlohmann::json manifest;
    bool interactive;
  };
  // The darwin entry points at an unserved /wrong and carries the other key's signature, so
  // choosing it would fail; this machine's entry goes through /moved, which redirects to /package.
  nlohmann::json per_platform = {{"version", "0.2.0"}, {"platforms", nlohmann::json::object()}};
  per_platform["platforms"]["darwin-aarch64"] = {{"url", base() + "/wrong"}, {"signature", other_signature_}};
  per_platform["platforms"][arch_key] = {{"url", base() + "/moved"}, {"signature", good_signature_}};
  const std::vector<Case> cases = {
      {"flat manifest, asked", manifest(good_signature_), true},
      {"flat manifest, at start", manifest(good_signature_), false},
      {"per-platform manifest, redirected package", per_platform, false},
  };
  for (const auto& c : cases) {
    // SetUp() again for each case gives a fresh install, clears the request log and resets the
    // routes.
    SetUp();
    serve({{check_path(), {{"status", 200}, {"body", c.manifest.dump()}}},
           {"/moved", {{"status", 302}, {"headers", {{"Location", "/package"}}}}},
           {"/package", {{"status", 200}, {"file", "package"}}}});
    auto app = std::make_shared<FakeApp>(config());
    std::string err = run_check(app, c.interactive);

    EXPECT_TRUE(our_lines(err).empty()) << c.name << ": " << err;
    EXPECT_EQ(app->notices(),
              (std::vector<Notice>{
                  {"Update installed", "Quorvane 0.2.0 will be used next time you open the app."}}))
        << c.name;
    expect_installed(c.name);
  }
}

// Two interactive checks racing on the same install must both report success while the new version
// is switched to only once.
TEST_F(UpdaterTest, TwoChecksAtOnceInstallOnce) {
  offer(good_signature_);
  auto app = std::make_shared<FakeApp>(config());
  quorvane::spawn_interactive_update_check(app);
  quorvane::spawn_interactive_update_check(app);
  // The checks run in the background, so the test waits for both notices; on timeout the message
  // shows how many arrived.
  ASSERT_TRUE(wait_until([&] { return app->notices().size() == 2; })) << app->notices().size();
  for (const auto& notice : app->notices()) EXPECT_EQ(notice.first, "Update installed");
  // Each may download (a stuck download must not hold back another check),
  // but the version is unpacked and switched to once.
  expect_installed();
  // A use count of 1 means both spawned tasks have released their copies of the application.
  EXPECT_TRUE(wait_until([&] { return app.use_count() == 1; }));
}

// Each package or signature fault is tried in both modes on a fresh install; every one must log
// exactly one line and leave the install as it was.
TEST_F(UpdaterTest, PackagesThatFailVerificationAreNotInstalled) {
  struct Case {
    const char* name;
    std::string signature;
    std::string package_file;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"tampered package", good_signature_, "tampered",
       "the update signature is not valid: signature does not match the file"},
      {"signed by another key", other_signature_, "package",
       "the update signature is not valid: signature was made with another key"},
      {"signature is garbage", base64("not a minisig file"), "package", "the update signature is unusable: "},
      {"package missing", good_signature_, "", "update download failed: 404"},
      {"an old release offered as newer", signature("old-release.sig"), "package",
       "the package is signed as version 0.1.0, not 0.2.0"},
      {"signed for another architecture", signature("other-arch.sig"), "package",
       "the package is signed as arch riscv64, not " + architecture()},
      {"signed as another version", signature("other-version.sig"), "package",
       "the package is signed as version 0.3.0, not 0.2.0"},
      {"signed without naming what it is", signature("plain-comment.sig"), "package",
       "the package's signed comment does not name its version"},
      {"a link out of the tree", signature("hostile.sig"), "hostile",
       "the update package has a link leaving the tree: \"lib/quorvane/escape\""},
      {"a path climbing out of the tree", signature("climbing.sig"), "climbing",
       "the update package has a path with \"..\""},
      {"signed, but no program", signature("no-program.sig"), "no-program",
       "the update package has no bin/quorvane"},
  };
  for (const auto& c : cases) {
    for (bool interactive : {true, false}) {
      SetUp();
      offer(c.signature, c.package_file);
      auto app = std::make_shared<FakeApp>(config());
      std::string err = run_check(app, interactive);

      auto lines = our_lines(err);
      // The match is by prefix because some messages, such as the unusable signature, continue
      // with further detail.
      ASSERT_EQ(lines.size(), 1u) << c.name << ": " << err;
      const std::string prefix = "[quorvane] update install failed: ";
      ASSERT_TRUE(lines[0].starts_with(prefix + c.error)) << c.name << ": " << lines[0];
      // The notice body must be exactly the logged text after the prefix.
      const std::string error_text = lines[0].substr(prefix.size());
      std::vector<Notice> expected;
      if (interactive) expected = {{"Update failed", error_text}};
      EXPECT_EQ(app->notices(), expected) << c.name;
      expect_install_untouched(c.name);
    }
  }
}

// The check itself fails; it is logged in both modes and shown only when asked, and nothing is
// installed.
TEST_F(UpdaterTest, BadAnswersFailTheCheck) {
  struct Case {
    const char* name;
    nlohmann::json route;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"server error", {{"status", 500}}, "update server answered 500 Internal Server Error"},
      {"not json",
       {{"status", 200}, {"body", "<html>maintenance</html>"}},
       "update manifest is not valid JSON"},
      {"no version", {{"status", 200}, {"body", R"({"url": "x"})"}}, "update manifest has no \"version\""},
      {"bad version",
       {{"status", 200}, {"body", R"({"version": "next"})"}},
       "update manifest version \"next\" is not a semantic version"},
      {"plain http elsewhere",
       {{"status", 200},
        {"body", R"({"version": "0.2.0", "url": "http://192.0.2.1/p", "signature": "eA=="})"}},
       "update address must use https: http://192.0.2.1/p"},
      {"redirect off loopback",
       {{"status", 301}, {"headers", {{"Location", "http://192.0.2.1/m"}}}},
       "update address must use https: http://192.0.2.1/m"},
  };
  for (const auto& c : cases) {
    // No SetUp() per case: nothing is expected to change on disk, and the final check covers all
    // cases.
    serve({{check_path(), c.route}});
    for (bool interactive : {true, false}) {
      auto app = std::make_shared<FakeApp>(config());
      std::string err = run_check(app, interactive);
      EXPECT_EQ(our_lines(err), std::vector<std::string>{"[quorvane] update check failed: " + c.error})
          << c.name;
      std::vector<Notice> expected;
      if (interactive) expected = {{"Could not check for updates", c.error}};
      EXPECT_EQ(app->notices(), expected) << c.name;
    }
  }
  expect_install_untouched();
}

TEST_F(UpdaterTest, UnreachableEndpointIsLoggedAndShownOnlyWhenAsked) {
  // A port that was just free: nothing listens there.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);

  for (bool interactive : {true, false}) {
    auto config_down = config();
    // sin_port is in network byte order, so ntohs is needed to get the number for the URL.
    config_down.update_endpoint = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) +
                                  "/desktop/updates/{{target}}/{{arch}}/{{current_version}}";
    auto app = std::make_shared<FakeApp>(config_down);
    std::string err = run_check(app, interactive);
    auto lines = our_lines(err);
    ASSERT_EQ(lines.size(), 1u) << err;
    const std::string prefix = "[quorvane] update check failed: could not reach the update server: ";
    EXPECT_TRUE(lines[0].starts_with(prefix)) << lines[0];
    auto notices = app->notices();
    if (interactive) {
      ASSERT_EQ(notices.size(), 1u);
      EXPECT_EQ(notices[0].first, "Could not check for updates");
      // The notice body equals the log line without its prefix, so the user sees the same cause as
      // the log.
      EXPECT_EQ("[quorvane] update check failed: " + notices[0].second, lines[0]);
    } else {
      EXPECT_TRUE(notices.empty());
    }
  }
}

// Configuration faults make updating unavailable: shown only when asked, never logged, and no
// request is sent.
TEST_F(UpdaterTest, MissingUpdaterIsShownOnlyWhenAskedAndNeverLogged) {
  const std::vector<std::pair<const char*, std::function<void(quorvane::AppConfig&)>>> breakages = {
      {"no endpoint", [](quorvane::AppConfig& c) { c.update_endpoint.clear(); }},
      {"bad public key", [](quorvane::AppConfig& c) { c.updater_public_key = "bm90IGEga2V5"; }},
      {"plain http endpoint", [](quorvane::AppConfig& c) { c.update_endpoint = "http://quorvane.com/u"; }},
  };
  for (const auto& [name, breakage] : breakages) {
    auto broken = config();
    breakage(broken);
    for (bool interactive : {true, false}) {
      auto app = std::make_shared<FakeApp>(broken);
      std::string err = run_check(app, interactive);
      EXPECT_TRUE(our_lines(err).empty()) << name << ": " << err;
      auto notices = app->notices();
      if (interactive) {
        ASSERT_EQ(notices.size(), 1u) << name;
        EXPECT_EQ(notices[0].first, "Updates unavailable") << name;
        EXPECT_FALSE(notices[0].second.empty()) << name;
      } else {
        EXPECT_TRUE(notices.empty()) << name;
      }
    }
  }
  // Not one request across all cases and modes.
  EXPECT_TRUE(requests().empty());
}

// Copies that are not per-user installs refuse before any request, telling the user why only when
// asked.
TEST_F(UpdaterTest, CopiesOtherThanAPerUserInstallDownloadNothing) {
  // As the Debian package lays it out: the marker beside the program.
  const fs::path system = root_ / ("system-" + std::to_string(counter_));
  fs::create_directories(system / "bin");
  fs::create_directories(system / "share/quorvane");
  write_text(system / "bin/quorvane", "packaged program");
  write_text(system / "share/quorvane/installed-by-package-manager", "");
  // A source build: no marker, no per-user layout.
  const fs::path built = root_ / ("build-" + std::to_string(counter_));
  fs::create_directories(built);
  write_text(built / "quorvane", "built program");

  offer(good_signature_);
  const std::vector<std::pair<fs::path, std::string>> copies = {
      {system / "bin/quorvane", "updates come through the system's package manager"},
      {built / "quorvane", "not installed per user"},
  };
  for (const auto& [program, reason] : copies) {
    for (bool interactive : {true, false}) {
      auto copy_config = config();
      copy_config.update_executable_path = program.string();
      auto app = std::make_shared<FakeApp>(copy_config);
      std::string err = run_check(app, interactive);
      EXPECT_TRUE(our_lines(err).empty()) << err;
      auto notices = app->notices();
      if (interactive) {
        ASSERT_EQ(notices.size(), 1u) << program;
        EXPECT_EQ(notices[0].first, "Updates unavailable");
        EXPECT_NE(notices[0].second.find(reason), std::string::npos) << notices[0].second;
      } else {
        EXPECT_TRUE(notices.empty()) << program;
      }
    }
  }
  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(read_text(system / "bin/quorvane"), "packaged program");
  // A single entry left in each folder means nothing was downloaded or unpacked beside the
  // program.
  EXPECT_EQ(std::distance(fs::directory_iterator(system / "bin"), fs::directory_iterator()), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(built), fs::directory_iterator()), 1);
}

TEST_F(UpdaterTest, AVersionNotNewerIsNeverInstalled) {
  // download_and_install is called directly with records no newer than 0.1.0, including a
  // pre-release of 0.1.0, which ranks below 0.1.0 in semantic versioning.
  auto updater = quorvane::Updater::for_config(config());
  ASSERT_TRUE(updater.ok()) << updater.error().message;
  offer(good_signature_);
  for (const char* version : {"0.1.0", "0.0.9", "0.1.0-rc.1"}) {
    quorvane::UpdateRecord record;
    record.version = version;
    record.url = base() + "/package";
    record.signature = good_signature_;
    auto result = updater.value().download_and_install(record);
    ASSERT_FALSE(result.ok()) << version;
    EXPECT_EQ(result.error().message,
              "the offered version " + std::string(version) + " is not newer than the running 0.1.0");
  }
  // The refusal comes before the download, so the server sees no request.
  EXPECT_TRUE(requests().empty());
  expect_install_untouched();
}

TEST_F(UpdaterTest, StalledServerTimesOut) {
  serve({{check_path(), {{"stall", true}}}});
  // Settings are built by hand so that a 1s timeout can be set; the stalled route would otherwise
  // keep the check waiting.
  quorvane::UpdaterSettings settings;
  settings.endpoint = base() + "/desktop/updates/{{target}}/{{arch}}/{{current_version}}";
  settings.public_key = public_key_;
  settings.current_version = "0.1.0";
  settings.executable = program_.string();
  settings.timeout = 1s;
  auto updater = quorvane::Updater::create(settings);
  ASSERT_TRUE(updater.ok()) << updater.error().message;
  auto result = updater.value().check();
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().message.starts_with("could not reach the update server: "))
      << result.error().message;
}

// The startup check waits the configured 100ms, then runs silently, still announcing a completed
// install.
TEST_F(UpdaterTest, StarterRunsSilentCheckAfterTheDelay) {
  // A version this one replaced: once this one has started, it goes.
  fs::create_directories(install_root_ / "versions/0.0.9/bin");
  offer(good_signature_);
  auto app = std::make_shared<FakeApp>(config());
  quorvane::spawn_startup_update_check(app);
  ASSERT_TRUE(wait_until([&] { return !app->notices().empty(); }));
  EXPECT_EQ(
      app->notices(),
      (std::vector<Notice>{{"Update installed", "Quorvane 0.2.0 will be used next time you open the app."}}));
  expect_installed();
  // Once 0.2.0 is in place, the older 0.0.9 folder is removed.
  EXPECT_FALSE(fs::exists(install_root_ / "versions/0.0.9"));
  // The task lets go of the application when it is done.
  EXPECT_TRUE(wait_until([&] { return app.use_count() == 1; }));
}

// Two requested checks each make their own request and each get their own up-to-date notice.
TEST_F(UpdaterTest, RequestedChecksRunIndependently) {
  serve({{check_path(), {{"status", 204}}}});
  auto app = std::make_shared<FakeApp>(config());
  quorvane::spawn_interactive_update_check(app);
  quorvane::spawn_interactive_update_check(app);
  ASSERT_TRUE(wait_until([&] { return app->notices().size() == 2; })) << app->notices().size();
  for (const auto& notice : app->notices()) EXPECT_EQ(notice.first, "You're up to date");
  EXPECT_EQ(requests().size(), 2u);
  EXPECT_TRUE(wait_until([&] { return app.use_count() == 1; }));
}

}  // namespace

// The access token and the backend's anonymous key never leave the program
// other than in the requests that need them: not to standard error, not to
// the window-state file, not to any file the program writes under its XDG
// directories; across polls that fail and succeed and an update check.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "notifications/replies.hpp"
#include "session/session_state.hpp"
#include "support/backend_standin.hpp"
#include "support/release_files.hpp"
#include "support/test_app.hpp"
#include "updater/update_check.hpp"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

const std::string ANON_KEY = "eyJhbGciOiJIUzI1NiJ9.anon-key-of-the-secrets-run." + std::string(64, 'k');
const std::string TOKEN = "eyJhbGciOiJIUzI1NiJ9.access-token-of-the-secrets-run.sig-" + std::string(32, 't');

// Requests that reached the backend's table with the token.
size_t authorised_polls(BackendStandin& backend) {
  size_t count = 0;
  for (const auto& request : backend.requests()) {
    for (const auto& header : request["headers"]) {
      if (header[0] == "Authorization" && header[1] == "Bearer " + TOKEN) ++count;
    }
  }
  return count;
}

}  // namespace

TEST(Secrets, NeverReachStandardErrorOrAnyFileTheProgramWrites) {
  BackendStandin backend({.anon_key = ANON_KEY, .tokens = {TOKEN}, .tls = std::nullopt});
  ASSERT_GT(backend.port(), 0);
  ASSERT_TRUE(backend.add_replies({BackendStandin::reply("r1", "user-1", "2030-01-01T00:00:00Z"),
                                   BackendStandin::reply("r2", "user-1", "2030-01-02T00:00:00Z")}));
  TempDir dir;
  // A per-user install, the kind that checks for updates.
  const std::filesystem::path program =
      make_user_install(std::filesystem::path(dir.path()) / "install", "0.1.0");
  auto config = make_test_config(
      {{"data_root", dir.path()},
       {"backend_url", backend.url()},
       {"backend_anon_key", ANON_KEY},
       {"poll_interval_ms", 150},
       {"poll_request_timeout_ms", 2000},
       {"startup_update_delay_ms", 200},
       {"update_endpoint", backend.url() + "/desktop/{{target}}/{{arch}}/{{current_version}}"},
       {"update_executable_path", program.string()}});
  ASSERT_TRUE(config.ok());

  StderrCapture log;
  run_app(config.value(), [&](const shell::AppHandle& app) {
    store_session(app->state<SessionState>(), SessionSnapshot{TOKEN, "user-1", "2020-01-01T00:00:00Z"});
    const auto polls_grow_by = [&](size_t n) {
      const size_t target = authorised_polls(backend) + n;
      return wait_until([&] { return authorised_polls(backend) >= target; }, 20s);
    };
    ASSERT_TRUE(polls_grow_by(2));
    // Failing in every way the backend can, then healing.
    for (const char* fault : {"500", "bad_json", "cut"}) {
      ASSERT_TRUE(backend.set_fault(fault, 2));
      ASSERT_TRUE(polls_grow_by(3)) << fault;
    }
    ASSERT_TRUE(backend.set_tokens({}, {TOKEN}));  // "JWT expired"
    ASSERT_TRUE(polls_grow_by(2));
    ASSERT_TRUE(backend.set_tokens({}));  // a token the backend does not know
    ASSERT_TRUE(polls_grow_by(2));
    ASSERT_TRUE(backend.set_tokens({TOKEN}));
    ASSERT_TRUE(backend.add_replies({BackendStandin::reply("r3", "user-1", "2030-01-03T00:00:00Z")}));
    ASSERT_TRUE(polls_grow_by(2));
    // The one at start and one asked for; both fail at this endpoint.
    spawn_interactive_update_check(app);
    ASSERT_TRUE(wait_until([&] { return log.count("update check failed") >= 2; }, 30s)) << log.text();
  });  // the window state is written as the program ends

  const std::string logged = log.text();
  EXPECT_NE(logged.find("reply poll failed"), std::string::npos) << "the failing polls were not logged";
  EXPECT_EQ(logged.find(TOKEN), std::string::npos) << logged;
  EXPECT_EQ(logged.find(ANON_KEY), std::string::npos) << logged;

  size_t files = 0;
  bool window_state_seen = false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    if (!entry.is_regular_file()) continue;
    ++files;
    if (entry.path().filename() == ".window-state.json") window_state_seen = true;
    const std::string content = read_text(entry.path().string());
    EXPECT_EQ(content.find(TOKEN), std::string::npos) << entry.path();
    EXPECT_EQ(content.find(ANON_KEY), std::string::npos) << entry.path();
    // Nor in the form it takes in a query string.
    EXPECT_EQ(content.find(percent_encode(TOKEN)), std::string::npos) << entry.path();
  }
  EXPECT_TRUE(window_state_seen) << files << " files scanned";
}

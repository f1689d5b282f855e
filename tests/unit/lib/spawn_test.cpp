/*
 * Tests spawn_detached and the three places that start background work, using a thread starter
 * that can be swapped out. The RefusedThreads fixture installs a starter that always throws, then
 * puts the previous starter back. Each failure must then be logged and, for spawn_detached,
 * returned, and the work must never run. The plain tests use the real starter. They check that the
 * work runs on another thread and that an exception escaping it only writes a log line.
 */
#include "lib/spawn.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "notifications/reply_poller.hpp"
#include "support/stderr_capture.hpp"
#include "unit/recording_app.hpp"
#include "updater/update_check.hpp"

namespace quorvane {
namespace {

// What std::thread throws when the system has no thread to give.
void refusing_starter(std::function<void()>) {
  // std::thread reports a failed start as a system_error with this code, so the spawn code sees
  // the same exception it would meet for real.
  throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                          "Resource temporarily unavailable");
}

class RefusedThreads : public ::testing::Test {
 protected:
  // set_thread_starter returns the starter it replaces. Keeping it lets TearDown restore real
  // threads for later tests in the same process.
  void SetUp() override { previous_ = set_thread_starter(refusing_starter); }
  void TearDown() override { set_thread_starter(previous_); }

 private:
  ThreadStarter previous_ = nullptr;
};

TEST_F(RefusedThreads, EverySpawnSiteLogsTheRefusalAndTheProgramGoesOn) {
  auto app = std::make_shared<fakes::RecordingApp>();
  testing::StderrCapture log;
  spawn_reply_poller(app);
  spawn_startup_update_check(app);
  spawn_interactive_update_check(app);
  // One log line per spawn site: the startup and interactive checks both write the update-check
  // line, hence 2.
  EXPECT_EQ(log.count("[quorvane] could not start the reply poller: "), 1u) << log.text();
  EXPECT_EQ(log.count("[quorvane] could not start the update check: "), 2u) << log.text();
  // Only the check the user asked for tells them; the one at start is silent.
  ASSERT_EQ(app->shown.size(), 1u);
  EXPECT_EQ(app->shown[0].title, "Could not check for updates");
}

TEST_F(RefusedThreads, TheRefusalIsReturnedAndTheWorkNeverRuns) {
  bool ran = false;
  testing::StderrCapture log;
  auto started = spawn_detached("sync", [&ran] { ran = true; });
  ASSERT_FALSE(started.ok());
  // rfind at position 0 is a prefix test: the message starts with the name passed in ("sync"),
  // followed by the system's reason.
  EXPECT_EQ(started.error().message.rfind("could not start the sync: ", 0), 0u) << started.error().message;
  EXPECT_FALSE(ran);
}

TEST(SpawnDetachedTest, RunsTheWorkOnAnotherThread) {
  std::promise<std::thread::id> ran_on;
  ASSERT_TRUE(spawn_detached("probe", [&ran_on] { ran_on.set_value(std::this_thread::get_id()); }).ok());
  auto id = ran_on.get_future();
  // The ten-second bound makes a work item that never ran fail the test instead of hanging it.
  ASSERT_EQ(id.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_NE(id.get(), std::this_thread::get_id());
}

TEST(SpawnDetachedTest, AnExceptionLeavingTheWorkIsLoggedNotFatal) {
  testing::StderrCapture log;
  std::promise<void> done;
  ASSERT_TRUE(spawn_detached("probe", [&done] {
                // Signal's destructor runs while the exception unwinds the lambda. It fulfils the
                // promise even though the work never returns normally.
                struct Signal {
                  std::promise<void>& done;
                  ~Signal() { done.set_value(); }
                } signal{done};
                throw std::runtime_error("out of cheese");
              }).ok());
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // The line is written right after the work unwinds; give it a moment.
  for (int i = 0; i < 100 && log.count("probe stopped") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(log.count("[quorvane] probe stopped: out of cheese"), 1u) << log.text();
}

}  // namespace
}  // namespace quorvane

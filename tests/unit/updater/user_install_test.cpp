// Unpacking update tarballs into a per-user install, on a scratch folder.
#include "updater/user_install.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/release_files.hpp"
#include "support/test_config.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quorvane::testing::read_text;

using Entry = quorvane::testing::TarEntry;
using quorvane::testing::release_tarball;
using quorvane::testing::tar_file;
using quorvane::testing::tar_folder;
using quorvane::testing::tar_symlink;

// Collects only the bare file names of the direct children of dir, without recursing. Staging
// folders with a leading dot are included. A set makes each comparison ignore the order of
// iteration.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// A minimal valid release: an executable bin/quorvane, a relative symlink that stays inside the
// tree, and a desktop file with no mode given (the first test expects 0644 for it). The hostile
// cases append to this tree, so each package there fails only because of its extra entry.
const std::vector<Entry> kGoodTree = {
    tar_folder("./"),
    tar_folder("./bin"),
    tar_file("./bin/quorvane", "program 0.2.0", 0755),
    tar_file("./lib/quorvane/web-extensions/libquorvane-page-ipc.so", "extension 0.2.0", 0755),
    tar_symlink("./lib/quorvane/extension", "web-extensions/libquorvane-page-ipc.so"),
    tar_file("./share/applications/com.quorvane.desktop.desktop", "[Desktop Entry]\n"),
};

// A per-user install of 0.1.0 in a scratch folder.
class UserInstallTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX in the array in place, so root_ is read from the array after the
  // call. A failed ASSERT here stops the test before it runs.
  void SetUp() override {
    char pattern[] = "/tmp/user-install-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    quorvane::testing::make_user_install(root_, "0.1.0", "program 0.1.0");
  }
  // Removes the whole scratch tree, including anything a failed or partial install left behind.
  void TearDown() override { fs::remove_all(root_); }

  // Checks the full state a failed install must leave. current still resolves to 0.1.0, and the
  // old program is readable through it. versions holds no new or staging folder, and nothing
  // besides versions and current exists at the top. `what` names the failing case.
  void expect_untouched(const std::string& what) {
    EXPECT_EQ(quorvane::current_version_folder(root_), "0.1.0") << what;
    EXPECT_EQ(names_in(root_ / "versions"), std::set<std::string>{"0.1.0"}) << what;
    EXPECT_EQ(read_text(root_ / "current/bin/quorvane"), "program 0.1.0") << what;
    EXPECT_EQ(names_in(root_), (std::set<std::string>{"versions", "current"})) << what;
  }

  fs::path root_;
};

TEST_F(UserInstallTest, NewVersionIsUnpackedBesideTheOldAndBecomesCurrent) {
  auto result = quorvane::install_user_version(root_, "0.2.0", release_tarball(kGoodTree));
  ASSERT_TRUE(result.ok()) << result.error().message;

  // read_symlink returns the stored target text, so the link must hold this relative form rather
  // than an absolute path.
  EXPECT_EQ(fs::read_symlink(root_ / "current"), "versions/0.2.0");
  EXPECT_EQ(read_text(root_ / "current/bin/quorvane"), "program 0.2.0");
  // Reads through two links: current to versions/0.2.0, then lib/quorvane/extension to the .so
  // file named relative to lib/quorvane.
  EXPECT_EQ(read_text(root_ / "current/lib/quorvane/extension"), "extension 0.2.0");
  struct stat info {};
  ASSERT_EQ(stat((root_ / "versions/0.2.0/bin/quorvane").c_str(), &info), 0);
  // Masking with 07777 drops the file-type bits but keeps setuid, setgid and sticky, so only plain
  // rwxr-xr-x passes.
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  ASSERT_EQ(stat((root_ / "versions/0.2.0/share/applications/com.quorvane.desktop.desktop").c_str(), &info),
            0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  // The old version stays until the new one has started.
  EXPECT_EQ(names_in(root_ / "versions"), (std::set<std::string>{"0.1.0", "0.2.0"}));
  EXPECT_EQ(read_text(root_ / "versions/0.1.0/bin/quorvane"), "program 0.1.0");
}

TEST_F(UserInstallTest, HostileOrBrokenPackagesLeaveTheInstallUntouched) {
  const fs::path outside = root_.parent_path() / (root_.filename().string() + "-outside");
  struct Case {
    const char* name;
    std::string package;
    std::string error;
  };
  // Appends the extra entries after the whole good tree. In "same file twice", for example, the
  // duplicate bin/quorvane arrives after the original.
  auto with = [](std::vector<Entry> extra) {
    std::vector<Entry> entries = kGoodTree;
    entries.insert(entries.end(), extra.begin(), extra.end());
    return release_tarball(entries);
  };
  const std::vector<Case> cases = {
      {"absolute path", with({tar_file(outside.string(), "x")}), "absolute path"},
      {"climbing path", with({tar_file("./bin/../../../" + outside.filename().string(), "x")}), "\"..\""},
      {"link leaving the tree", with({tar_symlink("./lib/escape", "../../..")}), "link leaving the tree"},
      {"absolute link", with({tar_symlink("./bin/sh", "/bin/sh")}), "link leaving the tree"},
      // A link inside the tree is fine, but nothing is written through it.
      {"file written through a link",
       with({tar_symlink("./lib/out", "../share"), tar_file("./lib/out/x", "x")}), "opening \"lib/out\""},
      {"hard link", with({{"./bin/q", S_IFREG, "./bin/quorvane", true}}), "hard link"},
      {"device", with({{"./dev/null", S_IFCHR, ""}}), "neither file, folder nor link"},
      {"same file twice", with({tar_file("./bin/quorvane", "again", 0755)}), "creating \"bin/quorvane\""},
      {"no program", release_tarball({tar_folder("./bin"), tar_file("./bin/other", "x")}),
       "has no bin/quorvane"},
      {"program is a link", release_tarball({tar_folder("./bin"), tar_symlink("./bin/quorvane", "other")}),
       "has no bin/quorvane"},
      {"not a tarball", "just some bytes that are no archive", "not a tarball"},
      {"cut short",
       [] {
         // A valid tarball minus its last 20 bytes must be reported as damaged rather than
         // unpacked.
         std::string whole = release_tarball(kGoodTree);
         return whole.substr(0, whole.size() - 20);
       }(),
       "damaged"},
  };
  // All cases run against the same root_ in turn, so expect_untouched after each one also shows
  // that earlier failures left nothing behind.
  for (const auto& c : cases) {
    auto result = quorvane::install_user_version(root_, "0.2.0", c.package);
    // ASSERT stops at the first unexpected success, before error() is read from a successful
    // result.
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_NE(result.error().message.find(c.error), std::string::npos)
        << c.name << ": " << result.error().message;
    expect_untouched(c.name);
    // symlink_status makes a dangling link at `outside` count as existing too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside))) << c.name;
  }
}

// Fakes a half-written versions/0.2.0. The install must replace that folder as a whole, not merge
// into it, so the stray file disappears.
TEST_F(UserInstallTest, LeftoversOfAnInterruptedInstallAreReplaced) {
  fs::create_directories(root_ / "versions/0.2.0/bin");
  std::ofstream(root_ / "versions/0.2.0/bin/quorvane") << "half";
  std::ofstream(root_ / "versions/0.2.0/stray") << "x";
  ASSERT_TRUE(quorvane::install_user_version(root_, "0.2.0", release_tarball(kGoodTree)).ok());
  EXPECT_EQ(read_text(root_ / "current/bin/quorvane"), "program 0.2.0");
  EXPECT_FALSE(fs::exists(root_ / "versions/0.2.0/stray"));
}

// The dot-prefixed folder stands for an unfinished unpack of another version. The removal must
// cover it as well.
TEST_F(UserInstallTest, PreviousVersionsGoOnceTheCurrentOneRuns) {
  ASSERT_TRUE(quorvane::install_user_version(root_, "0.2.0", release_tarball(kGoodTree)).ok());
  fs::create_directories(root_ / "versions/.unpacking-0.3.0-abcdef/bin");

  // The old version still running (the new one has not started yet) removes nothing.
  quorvane::forget_previous_versions(root_, "0.1.0");
  EXPECT_EQ(names_in(root_ / "versions"),
            (std::set<std::string>{"0.1.0", "0.2.0", ".unpacking-0.3.0-abcdef"}));

  // Only when the running version equals the current one is everything else removed: 0.1.0 and the
  // staging folder both go.
  quorvane::forget_previous_versions(root_, "0.2.0");
  EXPECT_EQ(names_in(root_ / "versions"), std::set<std::string>{"0.2.0"});
  EXPECT_EQ(read_text(root_ / "current/bin/quorvane"), "program 0.2.0");
}

TEST_F(UserInstallTest, ASecondRunWaitsForTheLock) {
  auto first = quorvane::UserInstallLock::acquire(root_);
  ASSERT_TRUE(first.ok()) << first.error().message;
  // Atomic because the thread writes it while the main thread reads it before join.
  std::atomic<bool> second_has_it{false};
  std::thread second([&] {
    auto lock = quorvane::UserInstallLock::acquire(root_);
    second_has_it = lock.ok();
  });
  // The sleep only shows that acquire did not succeed within 200 ms. If acquire failed instead of
  // waiting, the final check after join would catch it.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(second_has_it);
  { auto released = std::move(first.value()); }
  second.join();
  EXPECT_TRUE(second_has_it);
}

}  // namespace

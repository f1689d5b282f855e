// Unpacking update tarballs into a per-user install, on a scratch folder.
#include "updater/user_install.hpp"

#include <archive.h>
#include <archive_entry.h>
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

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Entry {
  std::string path;
  mode_t type = AE_IFREG;
  std::string content;  // file data, or the link target
  bool hardlink = false;
  mode_t perm = 0644;
};

Entry file(std::string path, std::string content, mode_t perm = 0644) {
  return {std::move(path), AE_IFREG, std::move(content), false, perm};
}
Entry folder(std::string path) { return {std::move(path), AE_IFDIR, "", false, 0755}; }
Entry symlink(std::string path, std::string target) { return {std::move(path), AE_IFLNK, std::move(target)}; }

std::string tarball(const std::vector<Entry>& entries) {
  std::vector<char> buffer(1 << 20);
  size_t used = 0;
  archive* writer = archive_write_new();
  archive_write_set_format_pax_restricted(writer);
  archive_write_add_filter_gzip(writer);
  archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    if (e.hardlink) {
      archive_entry_set_hardlink(entry, e.content.c_str());
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_size(entry, 0);
    } else {
      archive_entry_set_filetype(entry, e.type);
      if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.content.c_str());
      if (e.type == AE_IFREG) archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
    }
    archive_entry_set_perm(entry, e.perm);
    archive_write_header(writer, entry);
    if (e.type == AE_IFREG && !e.hardlink) archive_write_data(writer, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  return std::string(buffer.data(), used);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

const std::vector<Entry> kGoodTree = {
    folder("./"),
    folder("./bin"),
    file("./bin/quorvane", "program 0.2.0", 0755),
    file("./lib/quorvane/web-extensions/libquorvane-page-ipc.so", "extension 0.2.0", 0755),
    symlink("./lib/quorvane/extension", "web-extensions/libquorvane-page-ipc.so"),
    file("./share/applications/com.quorvane.desktop.desktop", "[Desktop Entry]\n"),
};

// A per-user install of 0.1.0 in a scratch folder.
class UserInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/user-install-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "versions/0.1.0/bin");
    std::ofstream(root_ / "versions/0.1.0/bin/quorvane") << "program 0.1.0";
    fs::create_directory_symlink("versions/0.1.0", root_ / "current");
  }
  void TearDown() override { fs::remove_all(root_); }

  void expect_untouched(const std::string& what) {
    EXPECT_EQ(quorvane::current_version_folder(root_), "0.1.0") << what;
    EXPECT_EQ(names_in(root_ / "versions"), std::set<std::string>{"0.1.0"}) << what;
    EXPECT_EQ(read_file(root_ / "current/bin/quorvane"), "program 0.1.0") << what;
    EXPECT_EQ(names_in(root_), (std::set<std::string>{"versions", "current"})) << what;
  }

  fs::path root_;
};

TEST_F(UserInstallTest, NewVersionIsUnpackedBesideTheOldAndBecomesCurrent) {
  auto result = quorvane::install_user_version(root_, "0.2.0", tarball(kGoodTree));
  ASSERT_TRUE(result.ok()) << result.error().message;

  EXPECT_EQ(fs::read_symlink(root_ / "current"), "versions/0.2.0");
  EXPECT_EQ(read_file(root_ / "current/bin/quorvane"), "program 0.2.0");
  EXPECT_EQ(read_file(root_ / "current/lib/quorvane/extension"), "extension 0.2.0");
  struct stat info {};
  ASSERT_EQ(stat((root_ / "versions/0.2.0/bin/quorvane").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  ASSERT_EQ(stat((root_ / "versions/0.2.0/share/applications/com.quorvane.desktop.desktop").c_str(), &info),
            0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  // The old version stays until the new one has started.
  EXPECT_EQ(names_in(root_ / "versions"), (std::set<std::string>{"0.1.0", "0.2.0"}));
  EXPECT_EQ(read_file(root_ / "versions/0.1.0/bin/quorvane"), "program 0.1.0");
}

TEST_F(UserInstallTest, HostileOrBrokenPackagesLeaveTheInstallUntouched) {
  const fs::path outside = root_.parent_path() / (root_.filename().string() + "-outside");
  struct Case {
    const char* name;
    std::string package;
    std::string error;
  };
  auto with = [](std::vector<Entry> extra) {
    std::vector<Entry> entries = kGoodTree;
    entries.insert(entries.end(), extra.begin(), extra.end());
    return tarball(entries);
  };
  const std::vector<Case> cases = {
      {"absolute path", with({file(outside.string(), "x")}), "absolute path"},
      {"climbing path", with({file("./bin/../../../" + outside.filename().string(), "x")}), "\"..\""},
      {"link leaving the tree", with({symlink("./lib/escape", "../../..")}), "link leaving the tree"},
      {"absolute link", with({symlink("./bin/sh", "/bin/sh")}), "link leaving the tree"},
      // A link inside the tree is fine, but nothing is written through it.
      {"file written through a link", with({symlink("./lib/out", "../share"), file("./lib/out/x", "x")}),
       "opening \"lib/out\""},
      {"hard link", with({{"./bin/q", AE_IFREG, "./bin/quorvane", true}}), "hard link"},
      {"device", with({{"./dev/null", AE_IFCHR, ""}}), "neither file, folder nor link"},
      {"same file twice", with({file("./bin/quorvane", "again", 0755)}), "creating \"bin/quorvane\""},
      {"no program", tarball({folder("./bin"), file("./bin/other", "x")}), "has no bin/quorvane"},
      {"program is a link", tarball({folder("./bin"), symlink("./bin/quorvane", "other")}),
       "has no bin/quorvane"},
      {"not a tarball", "just some bytes that are no archive", "not a tarball"},
      {"cut short",
       [] {
         std::string whole = tarball(kGoodTree);
         return whole.substr(0, whole.size() - 20);
       }(),
       "damaged"},
  };
  for (const auto& c : cases) {
    auto result = quorvane::install_user_version(root_, "0.2.0", c.package);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_NE(result.error().message.find(c.error), std::string::npos)
        << c.name << ": " << result.error().message;
    expect_untouched(c.name);
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside))) << c.name;
  }
}

TEST_F(UserInstallTest, LeftoversOfAnInterruptedInstallAreReplaced) {
  fs::create_directories(root_ / "versions/0.2.0/bin");
  std::ofstream(root_ / "versions/0.2.0/bin/quorvane") << "half";
  std::ofstream(root_ / "versions/0.2.0/stray") << "x";
  ASSERT_TRUE(quorvane::install_user_version(root_, "0.2.0", tarball(kGoodTree)).ok());
  EXPECT_EQ(read_file(root_ / "current/bin/quorvane"), "program 0.2.0");
  EXPECT_FALSE(fs::exists(root_ / "versions/0.2.0/stray"));
}

TEST_F(UserInstallTest, PreviousVersionsGoOnceTheCurrentOneRuns) {
  ASSERT_TRUE(quorvane::install_user_version(root_, "0.2.0", tarball(kGoodTree)).ok());
  fs::create_directories(root_ / "versions/.unpacking-0.3.0-abcdef/bin");

  // The old version still running (the new one has not started yet) removes nothing.
  quorvane::forget_previous_versions(root_, "0.1.0");
  EXPECT_EQ(names_in(root_ / "versions"),
            (std::set<std::string>{"0.1.0", "0.2.0", ".unpacking-0.3.0-abcdef"}));

  quorvane::forget_previous_versions(root_, "0.2.0");
  EXPECT_EQ(names_in(root_ / "versions"), std::set<std::string>{"0.2.0"});
  EXPECT_EQ(read_file(root_ / "current/bin/quorvane"), "program 0.2.0");
}

TEST_F(UserInstallTest, ASecondRunWaitsForTheLock) {
  auto first = quorvane::UserInstallLock::acquire(root_);
  ASSERT_TRUE(first.ok()) << first.error().message;
  std::atomic<bool> second_has_it{false};
  std::thread second([&] {
    auto lock = quorvane::UserInstallLock::acquire(root_);
    second_has_it = lock.ok();
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(second_has_it);
  { auto released = std::move(first.value()); }
  second.join();
  EXPECT_TRUE(second_has_it);
}

}  // namespace

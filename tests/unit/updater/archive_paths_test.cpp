#include "updater/archive_paths.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quorvane::ArchiveEntryType;
using quorvane::check_archive_entry;
using quorvane::check_symlink_target;
using quorvane::normalize_archive_path;

TEST(ArchivePaths, PathsInsideTheTreeAreNormalized) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"bin/quorvane", "bin/quorvane"},
      {"./bin/quorvane", "bin/quorvane"},
      {"lib//quorvane/./web-extensions/", "lib/quorvane/web-extensions"},
      {"./", ""},
      {".", ""},
      {"a..b/..c/d..", "a..b/..c/d.."},  // dots inside names are just names
  };
  for (const auto& [given, expected] : cases) {
    auto result = normalize_archive_path(given);
    ASSERT_TRUE(result.ok()) << given << ": " << result.error().message;
    EXPECT_EQ(result.value(), expected) << given;
  }
}

TEST(ArchivePaths, PathsThatCouldLeaveTheTreeAreRefused) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/etc/passwd", "absolute path"},
      {"//etc/passwd", "absolute path"},
      {"../outside", "\"..\""},
      {"bin/../../outside", "\"..\""},
      {"bin/..", "\"..\""},
      {"./..", "\"..\""},
      {"", "without a name"},
      {std::string("bin/a\0b", 7), "NUL"},
      {std::string(5000, 'a'), "overlong"},
  };
  for (const auto& [path, error] : cases) {
    auto result = normalize_archive_path(path);
    ASSERT_FALSE(result.ok()) << path;
    EXPECT_NE(result.error().message.find(error), std::string::npos)
        << path << ": " << result.error().message;
  }
}

TEST(ArchivePaths, LinksMayPointOnlyInsideTheTree) {
  struct Case {
    const char* entry;
    const char* target;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"lib/libx.so", "libx.so.1", true},
      {"lib/quorvane/current", "../../bin/quorvane", true},
      {"bin/q", "./quorvane", true},
      {"share/a/b", "../c/d", true},
      {"bin/q", "/usr/bin/quorvane", false},  // absolute
      {"bin/q", "../../etc/passwd", false},   // climbs above the top
      {"q", "../q", false},                   // the top's own parent
      {"lib/x", "sub/../../..", false},       // ".." after a name could follow another link back out
      {"lib/x", "sub/../y", false},
      {"lib/x", "..", false},  // the tree inside itself
      {"lib/x", ".", false},
      {"lib/x", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_symlink_target(c.entry, c.target).ok(), c.allowed) << c.entry << " -> " << c.target;
  }
}

TEST(ArchivePaths, OnlyFoldersFilesAndLinksAreUnpacked) {
  EXPECT_TRUE(check_archive_entry(ArchiveEntryType::Directory, "./", "").ok());
  EXPECT_TRUE(check_archive_entry(ArchiveEntryType::File, "bin/quorvane", "").ok());
  EXPECT_TRUE(check_archive_entry(ArchiveEntryType::Symlink, "lib/a.so", "a.so.1").ok());
  const std::vector<std::tuple<ArchiveEntryType, const char*, const char*, const char*>> refused = {
      {ArchiveEntryType::Hardlink, "bin/q", "bin/quorvane", "hard link"},
      {ArchiveEntryType::Other, "dev/sda", "", "neither file, folder nor link"},
      {ArchiveEntryType::File, "./", "", "replaces its own top folder"},
      {ArchiveEntryType::Symlink, ".", "bin", "replaces its own top folder"},
      {ArchiveEntryType::Symlink, "bin", "/usr/bin", "link leaving the tree"},
      {ArchiveEntryType::File, "../x", "", "\"..\""},
  };
  for (const auto& [type, path, target, error] : refused) {
    auto result = check_archive_entry(type, path, target);
    ASSERT_FALSE(result.ok()) << path;
    EXPECT_NE(result.error().message.find(error), std::string::npos)
        << path << ": " << result.error().message;
  }
}

}  // namespace

#include "updater/release_comment.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quorvane::check_release_comment;

TEST(ReleaseComment, WhatTheReleaseScriptWritesIsAccepted) {
  EXPECT_TRUE(
      check_release_comment("version:0.2.0 target:linux arch:x86_64", "0.2.0", "linux", "x86_64").ok());
  // Extra fields (minisign's own, a timestamp) and any order or spacing.
  EXPECT_TRUE(
      check_release_comment("timestamp:1700000000\tarch:x86_64  target:linux version:0.2.0 file:q.tar.gz",
                            "0.2.0", "linux", "x86_64")
          .ok());
}

TEST(ReleaseComment, APackageMeantForSomethingElseIsRefused) {
  struct Case {
    const char* comment;
    const char* error;
  };
  const std::vector<Case> cases = {
      // An old release offered again under a newer version.
      {"version:0.1.0 target:linux arch:x86_64", "the package is signed as version 0.1.0, not 0.2.0"},
      {"version:0.2.0 target:linux arch:aarch64", "the package is signed as arch aarch64, not x86_64"},
      {"version:0.2.0 target:darwin arch:x86_64", "the package is signed as target darwin, not linux"},
      // Prefixes and look-alikes are not the same value.
      {"version:0.2.0-rc.1 target:linux arch:x86_64",
       "the package is signed as version 0.2.0-rc.1, not 0.2.0"},
      {"version:0.2.0 target:linux arch:x86_64_v2", "the package is signed as arch x86_64_v2, not x86_64"},
      // minisign's default comment names none of them.
      {"timestamp:1700000000\tfile:quorvane.tar.gz\thashed",
       "the package's signed comment does not name its version"},
      {"version:0.2.0 target:linux", "the package's signed comment does not name its arch"},
      {"", "the package's signed comment does not name its version"},
      {"version:0.2.0 target:linux arch:aarch64 arch:x86_64",
       "the package's signed comment names its arch twice"},
      {"version:0.2.0 target:linux arch:", "the package is signed as arch , not x86_64"},
  };
  for (const auto& c : cases) {
    auto result = check_release_comment(c.comment, "0.2.0", "linux", "x86_64");
    ASSERT_FALSE(result.ok()) << c.comment;
    EXPECT_EQ(result.error().message, c.error) << c.comment;
  }
}

}  // namespace

#include "updater/install_kind.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using quorvane::InstallFacts;
using quorvane::InstallKind;

TEST(InstallKind, PerUserLayoutIsReadFromTheProgramPath) {
  auto layout = quorvane::user_install_layout("/home/u/.local/share/quorvane/versions/0.1.0/bin/quorvane");
  ASSERT_TRUE(layout.has_value());
  EXPECT_EQ(layout->root, "/home/u/.local/share/quorvane");
  EXPECT_EQ(layout->version_folder, "0.1.0");

  for (const char* other :
       {"/usr/bin/quorvane", "/home/u/src/quorvane/build/quorvane", "/home/u/q/versions/0.1.0/quorvane",
        "/home/u/q/releases/0.1.0/bin/quorvane", "/versions/0.1.0/bin/quorvane",
        "/q/versions/../bin/quorvane", "/q/versions/.unpacking-0.2.0-x/bin/quorvane", "quorvane"}) {
    EXPECT_FALSE(quorvane::user_install_layout(other).has_value()) << other;
  }
}

TEST(InstallKind, OnlyAPerUserInstallUpdatesItself) {
  struct Case {
    const char* name;
    InstallFacts facts;
    InstallKind kind;
  };
  // facts: marker, per-user layout, current link, writable
  const std::vector<Case> cases = {
      {"per-user install", {false, true, true, true}, InstallKind::PerUser},
      {"Debian package (marker), run as root", {true, false, false, true}, InstallKind::PackageManager},
      {"marker wins over everything", {true, true, true, true}, InstallKind::PackageManager},
      {"system install the user cannot write", {false, false, false, false}, InstallKind::PackageManager},
      {"per-user layout without its current link, unwritable",
       {false, true, false, false},
       InstallKind::PackageManager},
      {"source build", {false, false, false, true}, InstallKind::Unmanaged},
      {"per-user layout without its current link", {false, true, false, true}, InstallKind::Unmanaged},
  };
  for (const auto& c : cases) EXPECT_EQ(quorvane::classify_install(c.facts), c.kind) << c.name;
}

TEST(InstallKind, APackageManagerInstallIsToldWhereUpdatesComeFrom) {
  EXPECT_NE(quorvane::not_updatable_reason(InstallKind::PackageManager).find("system's package manager"),
            std::string::npos);
  EXPECT_FALSE(quorvane::not_updatable_reason(InstallKind::Unmanaged).empty());
}

}  // namespace

#include "updater/update_manifest.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "support/release_files.hpp"
#include "updater/updater.hpp"

namespace {

using quorvane::check_update_address;
using quorvane::expand_endpoint;
using quorvane::parse_version;
using quorvane::read_check_answer;

TEST(UpdateVersionTest, OrdersBySemanticVersionPrecedence) {
  // Each entry is lower than the next.
  const std::vector<std::string> ascending = {
      "0.1.0",      "0.1.1",        "0.2.0-alpha",   "0.2.0-alpha.1", "0.2.0-alpha.beta",
      "0.2.0-beta", "0.2.0-beta.2", "0.2.0-beta.11", "0.2.0-rc.1",    "0.2.0",
      "0.10.0",     "1.0.0",        "2.0.0",         "10.0.0",        "18446744073709551615.0.0",
  };
  for (size_t i = 0; i + 1 < ascending.size(); ++i) {
    auto lower = parse_version(ascending[i]);
    auto higher = parse_version(ascending[i + 1]);
    ASSERT_TRUE(lower.ok()) << ascending[i];
    ASSERT_TRUE(higher.ok()) << ascending[i + 1];
    EXPECT_LT(lower.value(), higher.value()) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(higher.value(), lower.value()) << ascending[i + 1] << " > " << ascending[i];
  }
}

TEST(UpdateVersionTest, IgnoresBuildMetadataAndALeadingV) {
  const std::vector<std::pair<std::string, std::string>> equal = {
      {"1.2.3", "1.2.3+build.7"},
      {"1.2.3-rc.1+a", "1.2.3-rc.1+b"},
      {"v1.2.3", "1.2.3"},
  };
  for (const auto& [a, b] : equal) {
    ASSERT_TRUE(parse_version(a).ok() && parse_version(b).ok()) << a << " / " << b;
    EXPECT_EQ(parse_version(a).value(), parse_version(b).value()) << a << " / " << b;
  }
}

TEST(UpdateVersionTest, RejectsWhatIsNoSemanticVersion) {
  for (const char* text :
       {"", "1", "1.2", "1.2.3.4", "a.b.c", "1.2.x", "1..3", "1.2.3-", "1.2.3-a..b", "1.2.3+", "1.2.3-a b",
        " 1.2.3", "1.2.3 ", "-1.2.3", "1.2.-3", "18446744073709551616.0.0", "latest"}) {
    auto version = parse_version(text);
    ASSERT_FALSE(version.ok()) << '"' << text << '"';
    EXPECT_EQ(version.error().message, "\"" + std::string(text) + "\" is not a semantic version");
  }
}

TEST(UpdateEndpointTest, FillsEveryPlaceholderAndEscapesValues) {
  EXPECT_EQ(expand_endpoint("https://quorvane.com/desktop/updates/{{target}}/{{arch}}/{{current_version}}",
                            "linux", "x86_64", "0.1.0"),
            "https://quorvane.com/desktop/updates/linux/x86_64/0.1.0");
  EXPECT_EQ(expand_endpoint("https://h/{{arch}}?a={{arch}}&v={{current_version}}", "linux", "aarch64",
                            "1.0.0-rc.1+b/x"),
            "https://h/aarch64?a=aarch64&v=1.0.0-rc.1%2Bb%2Fx");
  EXPECT_EQ(expand_endpoint("https://h/static", "linux", "x86_64", "0.1.0"), "https://h/static");
}

TEST(UpdateAddressTest, AllowsHttpsAnywhereAndPlainHttpOnlyOnLoopback) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://quorvane.com/desktop/updates/linux/x86_64/0.1.0", true},
      {"HTTPS://Quorvane.com/x", true},
      {"https://127.0.0.1:8443/x", true},
      {"http://127.0.0.1:8080/pkg", true},
      {"http://localhost/pkg", true},
      {"http://LOCALHOST:1/pkg", true},
      {"http://[::1]:9/pkg", true},
      {"http://quorvane.com/pkg", false},
      {"http://127.0.0.1.evil.example/pkg", false},
      {"http://127.0.0.1@evil.example/pkg", false},
      {"http://localhost:pass@evil.example/pkg", false},
      {"http://10.0.0.1/pkg", false},
      {"ftp://quorvane.com/pkg", false},
      {"file:///usr/bin/quorvane", false},
      {"https:///no-host", false},
      {"/relative/path", false},
      {"not an address", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases) {
    EXPECT_EQ(check_update_address(url).ok(), allowed) << url;
  }
  auto refused = check_update_address("http://quorvane.com/pkg");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "update address must use https: http://quorvane.com/pkg");
}

constexpr char kPlatform[] = "linux-x86_64";

auto read_200(const std::string& body, const std::string& current = "0.1.0") {
  return read_check_answer(200, "OK", body, current, kPlatform);
}

TEST(UpdateCheckAnswerTest, ReadsBothManifestForms) {
  auto flat = read_200(R"({"version": "0.2.0", "notes": "Fixes", "pub_date": "2025-01-02T03:04:05Z",
                           "url": "https://cdn.quorvane.com/quorvane-0.2.0", "signature": "c2ln"})");
  ASSERT_TRUE(flat.ok()) << flat.error().message;
  ASSERT_TRUE(flat.value().has_value());
  EXPECT_EQ(flat.value()->version, "0.2.0");
  EXPECT_EQ(flat.value()->url, "https://cdn.quorvane.com/quorvane-0.2.0");
  EXPECT_EQ(flat.value()->signature, "c2ln");
  EXPECT_EQ(flat.value()->notes, "Fixes");
  EXPECT_EQ(flat.value()->pub_date, "2025-01-02T03:04:05Z");

  auto per_platform = read_200(R"({"version": "0.3.0-beta.1", "platforms": {
      "darwin-aarch64": {"url": "https://cdn.quorvane.com/mac", "signature": "bWFj"},
      "linux-x86_64": {"url": "https://cdn.quorvane.com/linux", "signature": "bGludXg="}}})");
  ASSERT_TRUE(per_platform.ok()) << per_platform.error().message;
  ASSERT_TRUE(per_platform.value().has_value());
  EXPECT_EQ(per_platform.value()->version, "0.3.0-beta.1");
  EXPECT_EQ(per_platform.value()->url, "https://cdn.quorvane.com/linux");
  EXPECT_EQ(per_platform.value()->signature, "bGludXg=");
}

TEST(UpdateCheckAnswerTest, OffersOnlyNewerVersions) {
  struct Case {
    std::string current;
    std::string offered;
    bool update;
  };
  const std::vector<Case> cases = {
      {"0.1.0", "0.2.0", true},      {"0.1.0", "0.1.1", true},       {"0.1.0", "0.1.0", false},
      {"0.1.0", "0.0.9", false},     {"0.1.0", "0.1.0+b2", false},   {"0.1.0-rc.1", "0.1.0", true},
      {"0.1.0", "0.1.1-beta", true}, {"0.2.0", "0.2.0-rc.9", false},
  };
  for (const auto& c : cases) {
    // Older and equal versions need no package fields.
    std::string body =
        c.update ? R"({"version": ")" + c.offered + R"(", "url": "https://h/p", "signature": "c2ln"})"
                 : R"({"version": ")" + c.offered + R"("})";
    auto answer = read_200(body, c.current);
    ASSERT_TRUE(answer.ok()) << c.current << " -> " << c.offered << ": " << answer.error().message;
    EXPECT_EQ(answer.value().has_value(), c.update) << c.current << " -> " << c.offered;
  }
  auto no_content = read_check_answer(204, "No Content", "", "0.1.0", kPlatform);
  ASSERT_TRUE(no_content.ok());
  EXPECT_FALSE(no_content.value().has_value());
}

TEST(UpdateCheckAnswerTest, ExplainsEveryBadAnswer) {
  struct Case {
    unsigned status;
    std::string reason;
    std::string body;
    std::string error;
  };
  const std::vector<Case> cases = {
      {500, "Internal Server Error", "{}", "update server answered 500 Internal Server Error"},
      {404, "Not Found", "", "update server answered 404 Not Found"},
      {202, "", "", "update server answered 202"},
      {200, "OK", "<html>", "update manifest is not valid JSON"},
      {200, "OK", "", "update manifest is not valid JSON"},
      {200, "OK", "[1, 2]", "update manifest is not a JSON object"},
      {200, "OK", R"({"url": "https://h/p", "signature": "c2ln"})", "update manifest has no \"version\""},
      {200, "OK", R"({"version": 2})", "update manifest has no \"version\""},
      {200, "OK", R"({"version": "latest"})", "update manifest version \"latest\" is not a semantic version"},
      {200, "OK", R"({"version": "0.2.0", "signature": "c2ln"})", "update manifest has no \"url\""},
      {200, "OK", R"({"version": "0.2.0", "url": "https://h/p"})", "update manifest has no \"signature\""},
      {200, "OK", R"({"version": "0.2.0", "url": 5, "signature": "c2ln"})", "update manifest has no \"url\""},
      {200, "OK", R"({"version": "0.2.0", "url": "http://cdn.example/p", "signature": "c2ln"})",
       "update address must use https: http://cdn.example/p"},
      {200, "OK", R"({"version": "0.2.0", "platforms": []})",
       "update manifest \"platforms\" is not an object"},
      {200, "OK",
       R"({"version": "0.2.0", "platforms": {"darwin-x86_64": {"url": "https://h/p", "signature": "s"}}})",
       "update manifest has no package for linux-x86_64"},
      {200, "OK", R"({"version": "0.2.0", "platforms": {"linux-x86_64": {"url": "https://h/p"}}})",
       "update manifest has no \"signature\" for linux-x86_64"},
  };
  for (const auto& c : cases) {
    auto answer = read_check_answer(c.status, c.reason, c.body, "0.1.0", kPlatform);
    ASSERT_FALSE(answer.ok()) << c.status << " " << c.body;
    EXPECT_EQ(answer.error().message, c.error) << c.status << " " << c.body;
  }

  auto bad_current = read_check_answer(200, "OK", R"({"version": "0.2.0"})", "dev", kPlatform);
  ASSERT_FALSE(bad_current.ok());
  EXPECT_EQ(bad_current.error().message, "current version \"dev\" is not a semantic version");
}

}  // namespace

namespace {

TEST(ShippedUpdaterTest, EmbeddedConfigurationGivesAWorkingUpdater) {
  // As a per-user install runs it; other copies do not update themselves.
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/shipped-updater-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  const fs::path program = quorvane::testing::make_user_install(root, "0.1.0");

  auto config = quorvane::embedded_config();
  ASSERT_TRUE(config.ok()) << config.error().message;
  config.value().update_executable_path = program.string();
  auto updater = quorvane::Updater::for_config(config.value());
  fs::remove_all(root);
  ASSERT_TRUE(updater.ok()) << updater.error().message;
  EXPECT_EQ(updater.value().check_address(),
            "https://quorvane.com/desktop/updates/linux/" + quorvane::processor_architecture() + "/0.1.0");
}

}  // namespace

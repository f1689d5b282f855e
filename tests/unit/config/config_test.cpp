/*
 * Tests configuration loading. One case checks the embedded configuration against the shipped
 * values. The others feed parse_config a small hand-written set of configuration, permissions and
 * capability JSON. The refusal test derives each bad input from the valid set by one textual
 * replacement. Each such input must make parse_config fail with an error message that contains a
 * given fragment.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/app_config.hpp"

namespace quorvane {
namespace {

TEST(EmbeddedConfig, CarriesTheShippedValues) {
  auto loaded = embedded_config();
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  const AppConfig& config = loaded.value();

  EXPECT_EQ(config.product_name, "Quorvane");
  EXPECT_EQ(config.version, "0.1.0");
  EXPECT_EQ(config.product_domain, "quorvane.com");
  EXPECT_EQ(config.web_app_url, "https://" + config.product_domain);
  EXPECT_EQ(config.allowed_domains,
            (std::vector<std::string>{"quorvane.com", "supabase.co", "supabase.com", "accounts.google.com",
                                      "oauth2.googleapis.com", "accounts.youtube.com", "gstatic.com",
                                      "login.microsoftonline.com", "login.live.com", "login.microsoft.com",
                                      "account.live.com", "app.hubspot.com", "api.hubapi.com", "slack.com",
                                      "salesforce.com", "force.com", "pipedrive.com", "stripe.com"}));
  // Only the length and the absence of line breaks are checked, not the key itself, so a different
  // key of the same size still passes.
  EXPECT_EQ(config.updater_public_key.size(), 152u);
  EXPECT_EQ(config.updater_public_key.find('\n'), std::string::npos);
  EXPECT_EQ(config.backend_anon_key.size(), 208u);
  // The backend URL is checked as derived from the project ref, so the ref itself can change
  // without touching this test.
  EXPECT_EQ(config.backend_url, "https://" + config.backend_project_ref + ".supabase.co");
  // The {{target}}, {{arch}} and {{current_version}} placeholders are expected to stay literal in
  // the loaded value.
  EXPECT_EQ(config.update_endpoint,
            config.web_app_url + "/desktop/updates/{{target}}/{{arch}}/{{current_version}}");
  EXPECT_EQ(config.deep_link_schemes, std::vector<std::string>{"quorvane"});

  // ASSERT rather than EXPECT, because the indexing below would go out of range on a shorter list.
  ASSERT_EQ(config.capabilities.size(), 2u);
  EXPECT_EQ(config.capabilities[0].identifier, "default");
  EXPECT_TRUE(config.capabilities[0].local);
  EXPECT_TRUE(config.capabilities[0].remote_urls.empty());
  EXPECT_EQ(config.capabilities[1].identifier, "remote-app");
  EXPECT_FALSE(config.capabilities[1].local);
  EXPECT_EQ(config.capabilities[1].remote_urls,
            (std::vector<std::string>{"https://quorvane.com", "https://quorvane.com/*",
                                      "https://*.quorvane.com/*"}));
  EXPECT_EQ(config.capabilities[1].permissions, std::vector<std::string>{"allow-set-session"});

  ASSERT_EQ(config.assets.size(), 1u);
  EXPECT_EQ(config.assets[0].path, "/index.html");
  EXPECT_EQ(config.assets[0].mime_type, "text/html");
  EXPECT_FALSE(config.assets[0].brotli_compressed.empty());
  // Only the first eight bytes of each icon are compared, against the signature every PNG file
  // begins with.
  EXPECT_EQ(config.icon_png_32.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(config.icon_png_128.substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// A minimal valid set of inputs that each case below spoils in one place.
const std::string kConfig = R"({
  "product_name": "P", "version": "1.0.0", "bundle_identifier": "com.example.p",
  "package_name": "p", "package_description": "",
  "product_domain": "example.test", "web_app_url": "https://example.test",
  "allowed_domains": ["example.test"], "backend_project_ref": "ref",
  "backend_url": "https://ref.example.test", "backend_anon_key": "key",
  "support_mail_address": "help@example.test",
  "update_endpoint": "https://example.test/u", "updater_public_key": "pk",
  "deep_link_schemes": ["p"]
})";
// Two permissions name the same command, the second with deny set, so the parse result shows the
// flag in both states.
const std::string kPermissions =
    R"({"allow-a": {"commands": ["a"]}, "deny-a": {"commands": ["a"], "deny": true}})";
const std::string kCapability =
    R"({"identifier": "web", "windows": ["main"], "remote": {"urls": ["https://*.${PRODUCT_DOMAIN}/*"]},
        "permissions": ["allow-a"]})";

// Replaces only the first occurrence of from. If from is absent, the test fails and the text comes
// back unchanged. A case whose edit no longer applies therefore fails loudly instead of quietly
// testing the valid set.
std::string replace(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(ParseConfig, ReadsAValidSet) {
  auto parsed = parse_config(kConfig, kPermissions, {kCapability});
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  const AppConfig& config = parsed.value();
  ASSERT_EQ(config.permissions.size(), 2u);
  EXPECT_EQ(config.permissions[0].name, "allow-a");
  EXPECT_FALSE(config.permissions[0].deny);
  EXPECT_TRUE(config.permissions[1].deny);
  ASSERT_EQ(config.capabilities.size(), 1u);
  EXPECT_FALSE(config.capabilities[0].local);
  EXPECT_EQ(config.capabilities[0].remote_urls, std::vector<std::string>{"https://*.example.test/*"});
}

// One input set that must be refused; message_part must appear somewhere in the error message, not
// match it whole.
struct BadCase {
  std::string config, permissions;
  std::vector<std::string> capabilities;
  const char* message_part;
};

TEST(ParseConfig, RefusesMalformedInputWithAClearMessage) {
  // Capability errors are named by position, counting from one ("capability 1"), until an
  // identifier is read, and then by identifier, as the last case with the same capability given
  // twice shows.
  const BadCase cases[] = {
      {"{", kPermissions, {}, "configuration: not valid JSON"},
      {"[]", kPermissions, {}, "configuration: expected a JSON object"},
      {replace(kConfig, R"("version": "1.0.0",)", ""), kPermissions, {}, "missing \"version\""},
      {replace(kConfig, R"("version": "1.0.0")", R"("version": 1)"),
       kPermissions,
       {},
       "\"version\" must be a string"},
      {replace(kConfig, R"("product_domain": "example.test")", R"("product_domain": "")"),
       kPermissions,
       {},
       "\"product_domain\" must not be empty"},
      {replace(kConfig, R"(["example.test"])", R"(["example.test", ""])"), kPermissions, {}, "empty entry"},
      {replace(kConfig, R"(["example.test"])", R"("example.test")"),
       kPermissions,
       {},
       "must be a list of strings"},
      {replace(kConfig, R"(["p"])", R"(["p", 3])"), kPermissions, {}, "\"deep_link_schemes\" must be a list"},
      {kConfig, "nope", {}, "permissions: not valid JSON"},
      {kConfig, R"({"allow-a": ["a"]})", {}, "permissions \"allow-a\": expected a JSON object"},
      {kConfig, R"({"allow-a": {}})", {}, "missing \"commands\""},
      {kConfig, R"({"allow-a": {"commands": ["a"], "deny": "yes"}})", {}, "\"deny\" must be true or false"},
      {kConfig, kPermissions, {"{"}, "capability 1: not valid JSON"},
      {kConfig, kPermissions, {R"({"windows": ["main"], "permissions": []})"}, "missing \"identifier\""},
      {kConfig,
       kPermissions,
       {replace(kCapability, R"(["main"])", R"("main")")},
       "\"windows\" must be a list"},
      {kConfig,
       kPermissions,
       {replace(kCapability, R"("allow-a")", R"("allow-b")")},
       "unknown permission \"allow-b\""},
      {kConfig,
       kPermissions,
       {replace(kCapability, "${PRODUCT_DOMAIN}", "${DOMAIN}")},
       "unknown placeholder"},
      {kConfig,
       kPermissions,
       {replace(kCapability, R"("remote": {)", R"("local": 1, "remote": {)")},
       "\"local\" must be true or false"},
      {kConfig, kPermissions, {replace(kCapability, R"({"urls")", R"({"url")")}, "missing \"urls\""},
      {kConfig, kPermissions, {kCapability, kCapability}, "capability \"web\": identifier used twice"},
  };
  // Each case must fail. ASSERT_FALSE stops the whole test at the first input that parses, and
  // prints the expected fragment to identify that input.
  for (const auto& c : cases) {
    auto parsed = parse_config(c.config, c.permissions, c.capabilities);
    ASSERT_FALSE(parsed.ok()) << c.message_part;
    EXPECT_NE(parsed.error().message.find(c.message_part), std::string::npos)
        << "wanted \"" << c.message_part << "\" in \"" << parsed.error().message << "\"";
  }
}

}  // namespace
}  // namespace quorvane

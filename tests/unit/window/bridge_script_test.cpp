/*
 * Checks that bridge_script writes the two configuration values into the script as JavaScript
 * string literals. Each literal must read back exactly, whatever quotes, tags, separators,
 * placeholder lookalikes or invalid bytes the value holds. The helper constant() locates "var NAME
 * = " and takes the text up to the next ";\n". It then parses that text as JSON, so a literal that
 * is not valid JSON fails the test. The whole script is also searched for sequences that could end
 * or break an enclosing script element.
 */
#include "window/bridge_script.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace quorvane {
namespace {

// The literal assigned to `name` in the script, read back as JSON.
std::string constant(const std::string& script, const std::string& name) {
  // Relies on each constant being declared as "var NAME = literal;\n" and uses the first such
  // declaration. For example, `var PROJECT_REF = "ref";\n` yields parse("\"ref\"") and so "ref".
  // "<missing>" makes an absent declaration fail the equality check.
  const std::string head = "var " + name + " = ";
  const size_t start = script.find(head);
  if (start == std::string::npos) return "<missing>";
  const size_t from = start + head.size();
  const size_t end = script.find(";\n", from);
  return nlohmann::json::parse(script.substr(from, end - from)).get<std::string>();
}

TEST(BridgeScript, ConstantsAreWrittenInAsSafeLiterals) {
  struct Case {
    const char* what;
    std::string domain;
    std::string ref;
  };
  const Case cases[] = {
      {"plain", "quorvane.com", "qvrnxwkdtbmzplhsyoea"},
      {"quotes and backslashes", "a'b\"c\\d", "x'); alert(1); ('"},
      {"closing tag", "</script><script>x()</script>", "<!--"},
      {"line and paragraph separators", "a\u2028b\u2029c", "\n\r\t"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    AppConfig config;
    config.product_domain = c.domain;
    config.backend_project_ref = c.ref;
    const std::string script = bridge_script(config);
    EXPECT_EQ(constant(script, "ORIGIN_SUFFIX"), c.domain) << c.what;
    EXPECT_EQ(constant(script, "PROJECT_REF"), c.ref) << c.what;
    // These checks cover the whole script, not just the values. "</" could close a script element,
    // and raw U+2028 and U+2029 are not allowed inside string literals before ES2019.
    EXPECT_EQ(script.find("</"), std::string::npos) << c.what;
    EXPECT_EQ(script.find("<!--"), std::string::npos) << c.what;
    EXPECT_EQ(script.find("\u2028"), std::string::npos) << c.what;
    EXPECT_EQ(script.find("\u2029"), std::string::npos) << c.what;
  }
}

// Each value looks like the other's placeholder. Any substitution that also rewrites placeholders
// inside already-inserted values would swap or mangle them here.
TEST(BridgeScript, PlaceholderLookalikesInValuesStayText) {
  AppConfig config;
  config.product_domain = "@@PROJECT_REF@@";
  config.backend_project_ref = "@@ORIGIN_SUFFIX@@";
  const std::string script = bridge_script(config);
  EXPECT_EQ(constant(script, "ORIGIN_SUFFIX"), "@@PROJECT_REF@@");
  EXPECT_EQ(constant(script, "PROJECT_REF"), "@@ORIGIN_SUFFIX@@");
}

TEST(BridgeScript, InvalidUtf8DoesNotBreakTheScript) {
  AppConfig config;
  config.product_domain = std::string("bad\xff\xfe.test");
  config.backend_project_ref = "ref";
  const std::string script = bridge_script(config);
  // Each invalid byte, 0xFF and 0xFE, reads back as its own U+FFFD, so the rest of the value
  // survives.
  EXPECT_EQ(constant(script, "ORIGIN_SUFFIX"), "bad\uFFFD\uFFFD.test");
}

}  // namespace
}  // namespace quorvane

#include "lib/strict_json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvane {
namespace {

TEST(StrictJsonTest, BuildsTheSameDocumentAsThePlainParser) {
  const std::string text = R"( {"a":[1,-2,3.5,true,false,null,"s\u00e9",[],{}],
      "b":{"c":{"d":[[1],[2,{"e":"f"}]]},"g":18446744073709551615},"h":"",
      "rows":[{"id":"1","x":null},{"id":"2","x":{"id":"nested"}}]} )";
  auto strict = parse_strict_json(text);
  ASSERT_TRUE(strict.ok()) << strict.error().message;
  EXPECT_EQ(strict.value(), nlohmann::json::parse(text));

  for (std::string scalar : {"null", "0", "\"x\"", " [ ] "}) {
    auto r = parse_strict_json(scalar);
    ASSERT_TRUE(r.ok()) << scalar;
    EXPECT_EQ(r.value(), nlohmann::json::parse(scalar));
  }
}

TEST(StrictJsonTest, ReportsAMemberGivenTwiceAtAnyDepth) {
  struct {
    const char* text;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {R"({"a":1,"a":2})", "duplicate member `a`"},
      {R"({"x":{"y":[{"id":1,"b":2,"id":3}]}})", "duplicate member `id`"},
      {R"([{"a":1},{"a":1}])", nullptr},                               // same name in sibling objects
      {R"({"a":{"a":{"a":1}}})", nullptr},                             // same name at different depths
      {R"({"a":{"b":1},"c":{"b":2},"a":0})", "duplicate member `a`"},  // after a nested object closed
      {R"({"":1,"":2})", "duplicate member ``"},
  };
  for (const auto& c : cases) {
    auto r = parse_strict_json(c.text);
    if (c.error == nullptr) {
      EXPECT_TRUE(r.ok()) << c.text << ": " << r.error().message;
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error().message, c.error);
    }
  }
}

TEST(StrictJsonTest, LimitsNesting) {
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse_strict_json(nested(STRICT_JSON_MAX_DEPTH)).ok());
  auto too_deep = parse_strict_json(nested(STRICT_JSON_MAX_DEPTH + 1));
  ASSERT_FALSE(too_deep.ok());
  EXPECT_EQ(too_deep.error().message, "nesting deeper than 256 levels");
  // Hostile input: far deeper, unterminated, objects and arrays mixed.
  std::string hostile;
  for (int i = 0; i < 200000; ++i) hostile += "{\"a\":[";
  EXPECT_FALSE(parse_strict_json(hostile).ok());
}

// The input may carry a credential, so errors name the place, never the text.
TEST(StrictJsonTest, SyntaxErrorsDoNotQuoteTheInput) {
  const char* cases[] = {
      R"({"token":"SECRET)",       // cut off inside a string
      R"({"token":SECRET})",       // bad literal
      R"({"n":1e99999SECRET})",    // bad number
      R"({"n":1e99999})",          // number out of range
      "{\"t\":\"SECRET\x01\"}",    // control character in a string
      "{\"t\":\"SECRET\xff\"}",    // invalid UTF-8
      R"({"t":"SECRET"} SECRET)",  // trailing content
      "",
  };
  for (const char* text : cases) {
    auto r = parse_strict_json(text);
    ASSERT_FALSE(r.ok()) << text;
    const std::string& message = r.error().message;
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(message.find("SECRET"), std::string::npos) << message;
    EXPECT_EQ(message.find("99999"), std::string::npos) << message;
    EXPECT_EQ(message.find("json.exception"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace quorvane

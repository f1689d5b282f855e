/*
 * Tests the pure helpers behind the reply poll: percent-encoding query values, building the
 * replies query URL from a session snapshot, and reading a total from a Content-Range header with
 * a row-count fallback. It also covers vetting header bytes, shaping HTTP error text and strictly
 * decoding JSON rows. Each test puts fixed inputs through one helper and compares exact outputs.
 * Table-driven loops stream the input with each expectation, so a failing row names itself.
 */
#include "notifications/replies.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lib/text.hpp"

namespace quorvane {
namespace {

// Letters, digits and '-', '.', '_', '~' are copied as they are. Every other byte becomes %XX with
// uppercase hex, including each byte of a multi-byte UTF-8 sequence and an embedded NUL. For
// example, ':' becomes %3A and '+' becomes %2B.
TEST(PercentEncodeTest, CopiesUnreservedAndEncodesEveryOtherByte) {
  // The NUL case is built with an explicit length of 3, because a plain literal would end the
  // string at the zero byte.
  struct {
    std::string in, out;
  } cases[] = {
      {"2024-05-01T10:00:00.000Z", "2024-05-01T10%3A00%3A00.000Z"},
      {"2024-05-01T10:00:00+02:00", "2024-05-01T10%3A00%3A00%2B02%3A00"},
      {"user 1", "user%201"},
      {"\xC3\xA9", "%C3%A9"},
      {"\xF0\x9F\x98\x80", "%F0%9F%98%80"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"/?&=#%", "%2F%3F%26%3D%23%25"},
      {std::string("a\0b", 3), "a%00b"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encode(c.in), c.out) << c.in;
}

// The token in the snapshot's first field never reaches the URL. Only the user id and the marker
// are encoded, into the eq. and gt. filters after the fixed select list. The order and limit=25
// follow, and the base URL is used as given.
TEST(RepliesQueryUrlTest, FillsTheTemplateWithEncodedUserAndMarker) {
  SessionSnapshot s{"token-never-in-url", "u 1", "2024-05-01T10:00:00.000Z"};
  EXPECT_EQ(replies_query_url("https://abc.supabase.co", s),
            "https://abc.supabase.co/rest/v1/outreach_messages?select=id,subject,replied_at,prospect_email,"
            "reply_from&user_id=eq.u%201&replied_at=gt.2024-05-01T10%3A00%3A00.000Z"
            "&order=replied_at.desc&limit=25");
}

TEST(ContentRangeTest, TotalOrRowCountFallback) {
  struct {
    std::optional<std::string> header;
    size_t rows;
    int64_t total;
  } cases[] = {
      {"0-24/57", 25, 57},
      {"*/0", 0, 0},
      {"0-4/*", 5, 5},
      {std::nullopt, 7, 7},
      {"0-4/+57", 5, 57},
      {"*/-3", 0, -3},
      {"0-4/ 9", 5, 5},  // space before the number
      {"0-4/9 ", 3, 3},  // space after
      {"", 4, 4},
      {"57", 4, 4},  // no slash
      {"/", 4, 4},
      {"0-4/", 4, 4},
      {"a/b/c", 4, 4},
      {"0-1/2/3", 2, 2},
      {"0-1/9/3", 2, 9},  // the piece stops at the second slash
      {"0-1/+", 2, 2},
      {"0-1/-", 2, 2},
      {"0-1/+-5", 2, 2},
      {"0-1/5x", 2, 2},
      {"0-1/0x10", 2, 2},
      {"0-1/9223372036854775807", 2, INT64_MAX},
      {"0-1/-9223372036854775808", 2, INT64_MIN},
      {"0-1/9223372036854775808", 2, 2},
      {"0-1/99999999999999999999999", 2, 2},
  };
  for (const auto& c : cases) {
    // The function wants an optional string_view, so the view is made here and points into the
    // case's own string, which outlives the call.
    std::optional<std::string_view> header;
    if (c.header) header = *c.header;
    EXPECT_EQ(poll_total_from_content_range(header, c.rows), c.total) << c.header.value_or("<none>");
  }
}

// Only bytes from space to '~', plus tab, are accepted. DEL, a line feed, any byte of a multi-byte
// UTF-8 sequence or a NUL makes the whole value fail.
TEST(HeaderValueTest, OnlyVisibleAsciiAndTab) {
  EXPECT_TRUE(is_visible_ascii_header("0-24/57"));
  EXPECT_TRUE(is_visible_ascii_header(" \t~!"));
  EXPECT_FALSE(is_visible_ascii_header("0-24/5\x7f"));
  EXPECT_FALSE(is_visible_ascii_header("0-24/\n57"));
  EXPECT_FALSE(is_visible_ascii_header("0-24/\xC3\xA9"));
  EXPECT_FALSE(is_visible_ascii_header(std::string("0\0", 2)));
}

// The limit is 300 characters, not bytes. Each block of three characters is 1+2+3 = 6 bytes, so
// 100 blocks are exactly the first 300 characters, and the cut must land between sequences. The
// status code and reason phrase come first.
TEST(ErrorFailureTextTest, CutsAfter300CharactersNeverInsideOne) {
  // 1000 characters of 1, 2 and 3 bytes.
  std::string body;
  // 333 three-character blocks plus one 'a' make exactly 1000 characters.
  for (int i = 0; i < 333; ++i) body += "a\xC3\xA9\xE2\x82\xAC";
  body += "a";
  std::string first300;
  for (int i = 0; i < 100; ++i) first300 += "a\xC3\xA9\xE2\x82\xAC";

  std::string text = error_failure_text(401, "Unauthorized", body);
  EXPECT_EQ(text, "401 Unauthorized: " + first300);
  // utf8_replace_invalid leaves valid input unchanged, so equality here shows the cut left no
  // partial sequence.
  EXPECT_EQ(utf8_replace_invalid(text), text);  // valid UTF-8
}

// Each invalid byte becomes U+FFFD, and a truncated sequence at the end becomes one replacement. A
// replacement counts as one character: 299 'a's plus one replacement reach 300, so the trailing
// 'zz' is dropped. A four-byte character at position 300 is kept whole.
TEST(ErrorFailureTextTest, ShortAndInvalidBodies) {
  struct {
    std::string body, shown;
  } cases[] = {
      {"", ""},
      {R"({"message":"JWT expired"})", R"({"message":"JWT expired"})"},
      {"ab\xFF\xFE", "ab\uFFFD\uFFFD"},
      {"x\xE2\x82", "x\uFFFD"},  // cut-off character at the end
      // a replacement counts as one character toward the 300
      {std::string(299, 'a') + "\xFF" + "zz", std::string(299, 'a') + "\uFFFD"},
      {std::string(299, 'a') + "\xF0\x9F\x98\x80" + "z", std::string(299, 'a') + "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_failure_text(500, "Internal Server Error", c.body),
              "500 Internal Server Error: " + c.shown);
}

// The name is given to SCOPED_TRACE, so a failure inside the loop says which case it came from.
struct RowsCase {
  const char* name;
  std::string body;
  std::optional<std::vector<ReplyRow>> rows;  // nullopt: fails
};

// The top level must be a JSON array. Each row is either an object or an array of exactly four
// entries in the order id, subject, prospect_email, reply_from. id must be a string; the other
// three may be absent, null or a string, and any other type fails. Unknown members such as
// replied_at are ignored, but any member repeated within a row fails, even an ignored one. Row
// order and repeated ids are kept.
TEST(DecodeReplyRowsTest, StrictRowDecoding) {
  const RowsCase cases[] = {
      {"full row, extra members ignored",
       R"([{"id":"r1","subject":"Re: hi","replied_at":"2024-05-01T10:00:00Z","prospect_email":"p@x.com","reply_from":"P <p@x.com>"}])",
       std::vector<ReplyRow>{{"r1", "Re: hi", "p@x.com", "P <p@x.com>"}}},
      {"absent and null optional fields", R"([{"id":"r1"},{"id":"r2","subject":null,"reply_from":null}])",
       std::vector<ReplyRow>{{"r1", {}, {}, {}}, {"r2", {}, {}, {}}}},
      {"order kept", R"([{"id":"b"},{"id":"a"},{"id":"b"}])",
       std::vector<ReplyRow>{{"b", {}, {}, {}}, {"a", {}, {}, {}}, {"b", {}, {}, {}}}},
      {"empty array", "[]", std::vector<ReplyRow>{}},
      {"row as array of four", R"([["r1",null,"p@x.com",""]])",
       std::vector<ReplyRow>{{"r1", {}, "p@x.com", ""}}},
      {"id missing", R"([{"id":"r1"},{"subject":"s"}])", std::nullopt},
      {"id null", R"([{"id":null}])", std::nullopt},
      {"id a number", R"([{"id":5}])", std::nullopt},
      {"subject a number", R"([{"id":"r1","subject":5}])", std::nullopt},
      {"reply_from an object", R"([{"id":"r1","reply_from":{}}])", std::nullopt},
      {"id twice", R"([{"id":"r1","id":"r2"}])", std::nullopt},
      {"ignored member twice", R"([{"id":"r1","replied_at":"a","replied_at":"b"}])", std::nullopt},
      {"row array of three", R"([["r1",null,null]])", std::nullopt},
      {"row array of five", R"([["r1",null,null,null,null]])", std::nullopt},
      {"row a string", R"(["r1"])", std::nullopt},
      {"object instead of array", R"({"id":"r1"})", std::nullopt},
      {"error object of the backend", R"({"code":"PGRST301","message":"JWT expired"})", std::nullopt},
      {"not JSON", "<html>bad gateway</html>", std::nullopt},
      {"empty body", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = decode_reply_rows(c.body);
    if (c.rows) {
      ASSERT_TRUE(result.ok()) << result.error().message;
      EXPECT_EQ(result.value(), *c.rows);
    } else {
      ASSERT_FALSE(result.ok());
      // rfind from position 0 matches only at the start, so this checks the prefix and leaves the
      // detail after it free.
      EXPECT_EQ(result.error().message.rfind("error decoding response body: ", 0), 0u)
          << result.error().message;
    }
  }
}

// Rows are counted from zero, so the second row is 'row 1'. The duplicate-member message carries
// no row index.
TEST(DecodeReplyRowsTest, ErrorTextNamesRowAndMember) {
  auto missing = decode_reply_rows(R"([{"id":"r1"},{"subject":"s"}])");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "error decoding response body: row 1: missing member `id`");
  auto twice = decode_reply_rows(R"([{"id":"r1","id":"r2"}])");
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error().message, "error decoding response body: duplicate member `id`");
}

}  // namespace
}  // namespace quorvane

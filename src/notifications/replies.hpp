#pragma once
// The pure pieces of the reply query: the address, the reading of the
// answer's rows and count, and the failure text of an error answer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.hpp"
#include "session/session_state.hpp"

namespace quorvane {

inline constexpr size_t REPLY_PAGE_SIZE = 25;
inline constexpr size_t ERROR_BODY_CHARS = 300;

// One reply row, fields named as the backend's columns.
struct ReplyRow {
  std::string id;
  std::optional<std::string> subject;
  std::optional<std::string> prospect_email;
  std::optional<std::string> reply_from;

  bool operator==(const ReplyRow&) const = default;
};

// Copies A-Z a-z 0-9 - . _ ~ and turns every other byte into "%XX"
// (upper-case hex), multi-byte characters byte by byte.
std::string percent_encode(std::string_view text);

// The query for the user's replies newer than the marker, newest first.
// backend_url has no trailing "/".
std::string replies_query_url(std::string_view backend_url, const SessionSnapshot& session);

// The total of a Content-Range value such as "0-24/57" or "*/0". A missing
// value, or one whose total does not read as a signed 64-bit decimal,
// falls back to the number of rows.
int64_t poll_total_from_content_range(std::optional<std::string_view> header, size_t row_count);

// Header values we read must be visible ASCII (bytes 32..126) or tabs.
bool is_visible_ascii_header(std::string_view value);

// "{status} {reason}: {first 300 characters of the body}"; invalid UTF-8 in
// the body becomes U+FFFD before cutting, and the cut never splits a
// character.
std::string error_failure_text(int status, std::string_view reason_phrase, std::string_view body_utf8);

// A JSON array of rows. A row is an object (`id` a required string;
// `subject`, `prospect_email`, `reply_from` each a string, null or absent;
// other members ignored) or an array of those four in that order. Any member
// given twice fails the whole answer.
Result<std::vector<ReplyRow>> decode_reply_rows(std::string_view body);

}  // namespace quorvane

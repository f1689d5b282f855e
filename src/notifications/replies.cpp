/*
 * Builds the reply-poll query address, reads the backend's Content-Range total and JSON rows, and
 * formats error answers. replies_query_url relies on percent_encode for the session values.
 * decode_reply_rows parses strictly, then hands each element to decode_row, which collects the
 * four fields into one array of pointers whether the row is an object or a positional array, and
 * validates them the same way afterwards. The first bad row ends decoding with an error naming its
 * index.
 */
#include "notifications/replies.hpp"

#include <array>
#include <charconv>
#include <utility>

#include "lib/strict_json.hpp"
#include "lib/text.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;

// Order matters: it is the positional order of array rows, and index 0 (id) is the required field.
constexpr std::array<const char*, 4> ROW_FIELDS = {"id", "subject", "prospect_email", "reply_from"};

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

Error decoding_error(const std::string& problem) {
  return make_error("error decoding response body: " + problem);
}

std::string row_prefix(size_t index) { return "row " + std::to_string(index) + ": "; }

// A text field that may be absent or null.
Result<std::optional<std::string>> optional_text(const json* value, size_t row, const char* field) {
  // Absent (nullptr) and JSON null both become an empty optional.
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) {
    return decoding_error(row_prefix(row) + "`" + field + "` must be a string or null, not " +
                          json_type_phrase(*value));
  }
  return std::optional(value->get<std::string>());
}

Result<ReplyRow> decode_row(const json& value, size_t row) {
  // Value-initialized to null, so object members that are absent stay nullptr for optional_text.
  std::array<const json*, 4> fields{};
  if (value.is_object()) {
    for (size_t i = 0; i < ROW_FIELDS.size(); ++i) {
      auto it = value.find(ROW_FIELDS[i]);
      if (it != value.end()) fields[i] = &*it;
    }
    if (fields[0] == nullptr) return decoding_error(row_prefix(row) + "missing member `id`");
  } else if (value.is_array()) {
    if (value.size() != ROW_FIELDS.size()) {
      return decoding_error(row_prefix(row) + "expected an array of 4 elements, got " +
                            std::to_string(value.size()));
    }
    for (size_t i = 0; i < ROW_FIELDS.size(); ++i) fields[i] = &value[i];
  } else {
    return decoding_error(row_prefix(row) + "expected an object, not " + json_type_phrase(value));
  }

  if (!fields[0]->is_string()) {
    return decoding_error(row_prefix(row) + "`id` must be a string, not " + json_type_phrase(*fields[0]));
  }
  ReplyRow out;
  out.id = fields[0]->get<std::string>();
  // targets lines up with ROW_FIELDS from index 1, hence the i − 1 below.
  std::optional<std::string>* targets[] = {&out.subject, &out.prospect_email, &out.reply_from};
  for (size_t i = 1; i < ROW_FIELDS.size(); ++i) {
    auto text = optional_text(fields[i], row, ROW_FIELDS[i]);
    if (!text) return text.error();
    *targets[i - 1] = std::move(text.value());
  }
  return out;
}

}  // namespace

std::string percent_encode(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      // High nibble, then low: a space (0x20) becomes "%20", and é's two UTF-8 bytes become
      // "%C3%A9".
      out.push_back(HEX[c >> 4]);
      out.push_back(HEX[c & 0x0F]);
    }
  }
  return out;
}

std::string replies_query_url(std::string_view backend_url, const SessionSnapshot& session) {
  std::string url(backend_url);
  // The user id and marker are encoded so characters such as "&" or ":" in them cannot break the
  // query's structure; a ":" becomes "%3A".
  url += "/rest/v1/outreach_messages?select=id,subject,replied_at,prospect_email,reply_from&user_id=eq.";
  url += percent_encode(session.userId);
  url += "&replied_at=gt.";
  url += percent_encode(session.lastSeen);
  url += "&order=replied_at.desc&limit=" + std::to_string(REPLY_PAGE_SIZE);
  return url;
}

int64_t poll_total_from_content_range(std::optional<std::string_view> header, size_t row_count) {
  const auto fallback = static_cast<int64_t>(row_count);
  if (!header) return fallback;
  auto slash = header->find('/');
  if (slash == std::string_view::npos) return fallback;
  std::string_view piece = header->substr(slash + 1);
  piece = piece.substr(0, piece.find('/'));

  // Optional sign, then digits only. from_chars takes "-" but not "+".
  std::string_view digits = piece;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return fallback;
  for (char c : digits) {
    if (!is_digit(c)) return fallback;
  }
  // Removing the "+" only after validation lets "+7" read as 7.
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  int64_t total = 0;
  auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), total);
  // A value past the int64_t range makes from_chars report an error, and that also falls back.
  if (error != std::errc() || end != piece.data() + piece.size()) return fallback;
  return total;
}

bool is_visible_ascii_header(std::string_view value) {
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    // Tab is the one control byte allowed; DEL (127) and any byte with the high bit set fail.
    if (c != '\t' && (c < 32 || c > 126)) return false;
  }
  return true;
}

std::string error_failure_text(int status, std::string_view reason_phrase, std::string_view body_utf8) {
  std::string text = std::to_string(status);
  if (!reason_phrase.empty()) {
    text += ' ';
    text += reason_phrase;
  }
  text += ": ";
  text += utf8_prefix(utf8_replace_invalid(body_utf8), ERROR_BODY_CHARS);
  return text;
}

Result<std::vector<ReplyRow>> decode_reply_rows(std::string_view body) {
  auto parsed = parse_strict_json(body);
  if (!parsed) return decoding_error(parsed.error().message);
  const json& rows = parsed.value();
  if (!rows.is_array())
    return decoding_error(std::string("expected an array of rows, not ") + json_type_phrase(rows));
  std::vector<ReplyRow> out;
  out.reserve(rows.size());
  // Rows are numbered from 0 in error texts, so the third row reports as "row 2: ...".
  for (size_t i = 0; i < rows.size(); ++i) {
    auto row = decode_row(rows[i], i);
    if (!row) return row.error();
    out.push_back(std::move(row.value()));
  }
  return out;
}

}  // namespace quorvane

#pragma once
// JSON reading that refuses what the plain parser lets through silently: an
// object member given twice (the plain parser keeps the last one) and
// nesting deep enough to exhaust the stack of whoever walks the result.
//
// Error texts never quote the input's content (only member names and
// positions), so the reader is safe for texts that carry credentials.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

#include "lib/result.hpp"

namespace quorvane {

inline constexpr size_t STRICT_JSON_MAX_DEPTH = 256;

// One complete JSON value (surrounding white space allowed, nothing else).
// Errors: "duplicate member `x`", "nesting deeper than 256 levels" or the
// parser's own description of a syntax error.
Result<nlohmann::json> parse_strict_json(std::string_view text);

// "a number", "a string", ...: for error texts that must not echo a value.
const char* json_type_phrase(const nlohmann::json& value);

}  // namespace quorvane

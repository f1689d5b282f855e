/*
 * Parses JSON through the library's event interface. StrictBuilder receives each value and
 * structure event and builds the tree itself, keeping a stack of open arrays and objects along
 * with the member names each object has seen. Returning false from any handler stops the parse,
 * which is how duplicates, excess depth and syntax errors become an error text. parse_strict_json
 * runs the parse and turns the outcome into a Result; json_type_phrase names a value's kind
 * without its content.
 */
#include "lib/strict_json.hpp"

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quorvane {

namespace {

using json = nlohmann::json;

// Builds the document from parser events, keeping the member names of every
// open object so a repeated one is caught.
class StrictBuilder {
 public:
  explicit StrictBuilder(json& root) : root_(root) {}

  const std::string& error() const { return error_; }

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(json::number_integer_t v) { return put(v); }
  bool number_unsigned(json::number_unsigned_t v) { return put(v); }
  bool number_float(json::number_float_t v, const json::string_t&) { return put(v); }
  bool string(json::string_t& v) { return put(std::move(v)); }
  bool binary(json::binary_t& v) { return put(std::move(v)); }

  bool start_object(std::size_t) { return open(json::value_t::object); }
  bool start_array(std::size_t) { return open(json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(json::string_t& name) {
    // A repeated name makes insert report no insertion: in {"a":1,"a":2} the second "a" stops the
    // parse.
    if (!open_.back().names.insert(name).second) {
      error_ = "duplicate member `" + name + "`";
      return false;
    }
    // operator[] creates the member as null; member_ points at it so the value that follows is
    // written there.
    member_ = &(*open_.back().value)[name];
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = describe(position, ex);
    return false;
  }

 private:
  struct Open {
    json* value;
    std::unordered_set<std::string> names;  // objects only
  };

  // Puts a value where the parser currently is: as the root when nothing is open, appended to an
  // open array, or into the object member just named by key.
  template <class V>
  json* place(V&& v) {
    if (open_.empty()) {
      root_ = json(std::forward<V>(v));
      return &root_;
    }
    json& parent = *open_.back().value;
    if (parent.is_array()) {
      parent.emplace_back(std::forward<V>(v));
      return &parent.back();
    }
    *member_ = json(std::forward<V>(v));
    return member_;
  }

  template <class V>
  bool put(V&& v) {
    place(std::forward<V>(v));
    return true;
  }

  bool open(json::value_t type) {
    // The check counts containers already open, so 256 nested levels pass and the 257th opening
    // fails.
    if (open_.size() >= STRICT_JSON_MAX_DEPTH) {
      error_ = "nesting deeper than " + std::to_string(STRICT_JSON_MAX_DEPTH) + " levels";
      return false;
    }
    // The new container is placed empty and then pushed, so the values inside it land in it.
    open_.push_back(Open{place(type), {}});
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  // The parser's message without its "[json.exception...] " prefix and
  // without the offending token, which may be part of a secret.
  static std::string describe(std::size_t position, const nlohmann::detail::exception& ex) {
    // A range error reports only the byte position.
    if (ex.id == 406) return "number out of range at byte " + std::to_string(position);
    std::string text = ex.what();
    // Strips the leading bracketed tag, then cuts everything from the "last read" part on, since
    // that part echoes input.
    if (text.rfind("[json.exception.", 0) == 0) {
      auto close = text.find("] ");
      if (close != std::string::npos) text.erase(0, close + 2);
    }
    auto token = text.find("; last read: ");
    if (token != std::string::npos) text.erase(token);
    return text;
  }

  json& root_;
  std::vector<Open> open_;
  json* member_ = nullptr;
  std::string error_;
};

}  // namespace

Result<nlohmann::json> parse_strict_json(std::string_view text) {
  json root;
  StrictBuilder builder(root);
  bool ok = false;
  try {
    ok = json::sax_parse(text.begin(), text.end(), &builder);
  } catch (const std::exception& e) {
    // The parser reports through the handler; this only guards against
    // allocation failures and the like.
    return make_error(e.what());
  }
  // A false result with no message from the handler falls back to a generic text.
  if (!ok) return make_error(builder.error().empty() ? "invalid JSON" : builder.error());
  return root;
}

const char* json_type_phrase(const nlohmann::json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return "a number";
    case json::value_t::string:
      return "a string";
    case json::value_t::array:
      return "an array";
    case json::value_t::object:
      return "an object";
    // Every type not named above gets this phrase.
    default:
      return "binary data";
  }
}

}  // namespace quorvane

/*
 * Checks a signed trusted comment against the expected version, target and arch. The comment is
 * split on spaces and tabs into key:value fields, only those three keys are kept, and each kept
 * value is then compared with its expected one.
 */
#include "updater/release_comment.hpp"

#include <map>
#include <string>

namespace quorvane {

Result<void> check_release_comment(std::string_view comment, std::string_view version,
                                   std::string_view target, std::string_view arch) {
  std::map<std::string_view, std::string_view> fields;
  size_t at = 0;
  while (at < comment.size()) {
    const size_t start = comment.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    size_t end = comment.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = comment.size();
    const std::string_view field = comment.substr(start, end - start);
    at = end;
    const size_t colon = field.find(':');
    // Fields without a colon and keys other than the three are skipped. The value is everything
    // after the first colon, so "version:1:2" has the value "1:2".
    if (colon == std::string_view::npos) continue;
    const std::string_view key = field.substr(0, colon);
    if (key != "version" && key != "target" && key != "arch") continue;
    // Two answers to one question would leave the reader to pick one.
    if (!fields.emplace(key, field.substr(colon + 1)).second) {
      return make_error("the package's signed comment names its " + std::string(key) + " twice");
    }
  }
  const std::pair<std::string_view, std::string_view> expected[] = {
      {"version", version}, {"target", target}, {"arch", arch}};
  for (const auto& [key, want] : expected) {
    auto it = fields.find(key);
    if (it == fields.end())
      return make_error("the package's signed comment does not name its " + std::string(key));
    // The comparison is byte for byte, so "v1.2.0" does not match "1.2.0".
    if (it->second != want) {
      return make_error("the package is signed as " + std::string(key) + " " + std::string(it->second) +
                        ", not " + std::string(want));
    }
  }
  return {};
}

}  // namespace quorvane

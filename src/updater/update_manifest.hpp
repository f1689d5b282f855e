#pragma once
// The update server's side of a check: the request address, the answer it
// gives and the version ordering used to decide whether it offers an update.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.hpp"

namespace quorvane {

// What a check found: a newer version and where its signed package is.
struct UpdateRecord {
  std::string version;
  std::string url;
  std::string signature;  // base64 of the package's .minisig file text
  std::string notes;
  std::string pub_date;
};

struct SemanticVersion {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers; build metadata is dropped

  // Precedence: pre-releases sort before their release; build metadata is ignored.
  std::strong_ordering operator<=>(const SemanticVersion& other) const;
  bool operator==(const SemanticVersion& other) const { return (*this <=> other) == 0; }
};

// "1.2.3", "1.2.3-beta.1+build.5"; a leading "v" is tolerated.
Result<SemanticVersion> parse_version(std::string_view text);

// Succeeds when `offered` is a version newer than `running`; nothing else
// is ever installed.
Result<void> check_newer_version(std::string_view offered, std::string_view running);

// Fills "{{target}}", "{{arch}}" and "{{current_version}}" in the endpoint.
std::string expand_endpoint(std::string_view endpoint, std::string_view target, std::string_view arch,
                            std::string_view current_version);

// Update traffic goes over https only; plain http is accepted for this
// machine's loopback address alone.
Result<void> check_update_address(const std::string& url);

// Reads the server's answer to a check. 204 means no update; 200 carries a
// JSON manifest, either flat ({"version", "url", "signature", ...}) or with a
// "platforms" object keyed by "<target>-<arch>". A version that is not newer
// than `current_version` is no update.
Result<std::optional<UpdateRecord>> read_check_answer(unsigned status, std::string_view reason,
                                                      std::string_view body, std::string_view current_version,
                                                      std::string_view platform_key);

}  // namespace quorvane

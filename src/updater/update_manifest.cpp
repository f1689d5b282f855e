/*
 * Handles the server side of an update check. It parses and orders semantic versions, fills
 * endpoint templates, limits download addresses to https (or http to a loopback host), and turns
 * an HTTP answer into an optional UpdateRecord. read_check_answer ties these together: a 204 means
 * no update, while a 200 body must be a JSON object whose version is newer than the running one.
 * The url and signature come either from the top level or from the platforms entry for
 * platform_key.
 */
#include "updater/update_manifest.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <tuple>

namespace quorvane {

namespace {

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool valid_identifier(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

// Always returns at least one piece: "" gives {""} and "1..2" gives {"1", "", "2"}, so empty
// pieces reach the callers' own checks.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::optional<uint64_t> parse_number(std::string_view text) {
  if (!all_digits(text)) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Stops before overflow, because value * 10 + digit must not exceed UINT64_MAX;
    // "18446744073709551616" returns nullopt.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Numeric identifiers order by value (they may exceed 64 bits), and below
// alphanumeric ones, which order as ASCII text.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  bool a_numeric = all_digits(a);
  bool b_numeric = all_digits(b);
  if (a_numeric && b_numeric) {
    // Leading zeros are stripped while keeping one digit. After that, the longer string is the
    // larger number and equal lengths compare as text, so "010" against "9" becomes "10" against
    // "9" and is greater.
    std::string_view x = a, y = b;
    while (x.size() > 1 && x.front() == '0') x.remove_prefix(1);
    while (y.size() > 1 && y.front() == '0') y.remove_prefix(1);
    if (x.size() != y.size()) return x.size() <=> y.size();
    return x.compare(y) <=> 0;
  }
  // A numeric identifier ranks below an alphanumeric one, so "2" < "alpha".
  if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // Unreserved characters pass through and every other byte becomes %XX in upper case, so "a
    // b/c" becomes "a%20b%2Fc".
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

void replace_all(std::string& text, std::string_view from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains from is not
  // expanded again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string optional_text(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  // A missing key and a non-string value both give "", which the callers treat as absent.
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion& other) const {
  if (auto c = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch); c != 0)
    return c;
  // A release outranks its pre-releases.
  if (prerelease.empty() != other.prerelease.empty()) {
    return prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  size_t common = std::min(prerelease.size(), other.prerelease.size());
  for (size_t i = 0; i < common; ++i) {
    if (auto c = compare_identifier(prerelease[i], other.prerelease[i]); c != 0) return c;
  }
  // When all shared identifiers are equal, the longer list wins, so 1.0.0-alpha < 1.0.0-alpha.1.
  return prerelease.size() <=> other.prerelease.size();
}

Result<SemanticVersion> parse_version(std::string_view text) {
  auto invalid = [&] { return make_error("\"" + std::string(text) + "\" is not a semantic version"); };
  std::string_view rest = text;
  // One leading v or V is allowed and is not kept.
  if (!rest.empty() && (rest.front() == 'v' || rest.front() == 'V')) rest.remove_prefix(1);

  // Build metadata after '+' is validated and then discarded, so 1.0.0+a and 1.0.0+b compare
  // equal. It is cut off first so that a '-' inside it is not taken for the start of a
  // pre-release.
  if (size_t plus = rest.find('+'); plus != std::string_view::npos) {
    for (auto part : split(rest.substr(plus + 1), '.')) {
      if (!valid_identifier(part)) return invalid();
    }
    rest = rest.substr(0, plus);
  }
  SemanticVersion version;
  // The first '-' starts the pre-release, so "1.0.0-rc-1" keeps "rc-1" as one identifier, since
  // '-' is valid inside identifiers.
  if (size_t dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto part : split(rest.substr(dash + 1), '.')) {
      if (!valid_identifier(part)) return invalid();
      version.prerelease.emplace_back(part);
    }
    rest = rest.substr(0, dash);
  }
  auto core = split(rest, '.');
  if (core.size() != 3) return invalid();
  auto major = parse_number(core[0]);
  auto minor = parse_number(core[1]);
  auto patch = parse_number(core[2]);
  if (!major || !minor || !patch) return invalid();
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

Result<void> check_newer_version(std::string_view offered, std::string_view running) {
  auto offered_version = parse_version(offered);
  if (!offered_version) return make_error("the offered version " + offered_version.error().message);
  auto running_version = parse_version(running);
  if (!running_version) return make_error("current version " + running_version.error().message);
  // Only a strictly greater version passes, so equal versions fail too.
  if (!(offered_version.value() > running_version.value())) {
    return make_error("the offered version " + std::string(offered) + " is not newer than the running " +
                      std::string(running));
  }
  return {};
}

std::string expand_endpoint(std::string_view endpoint, std::string_view target, std::string_view arch,
                            std::string_view current_version) {
  std::string address(endpoint);
  replace_all(address, "{{target}}", percent_encode(target));
  replace_all(address, "{{arch}}", percent_encode(arch));
  replace_all(address, "{{current_version}}", percent_encode(current_version));
  return address;
}

Result<void> check_update_address(const std::string& url) {
  // Parsed the way the HTTP client parses it, so both agree on the host.
  GUri* uri = g_uri_parse(
      url.c_str(),
      static_cast<GUriFlags>(G_URI_FLAGS_HAS_PASSWORD | G_URI_FLAGS_ENCODED_PATH | G_URI_FLAGS_ENCODED_QUERY |
                             G_URI_FLAGS_ENCODED_FRAGMENT | G_URI_FLAGS_SCHEME_NORMALIZE),
      nullptr);
  if (!uri) return make_error("update address is not valid: " + url);
  // Copied into std::string before g_uri_unref releases the GUri that owns these strings.
  std::string scheme = g_uri_get_scheme(uri);
  const char* host_text = g_uri_get_host(uri);
  std::string host = host_text ? host_text : "";
  g_uri_unref(uri);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });

  if (host.empty()) return make_error("update address is not valid: " + url);
  if (scheme == "https") return {};
  // Plain http is admitted only for these loopback host names, which are compared after
  // lower-casing.
  if (scheme == "http" && (host == "127.0.0.1" || host == "localhost" || host == "::1")) return {};
  return make_error("update address must use https: " + url);
}

Result<std::optional<UpdateRecord>> read_check_answer(unsigned status, std::string_view reason,
                                                      std::string_view body, std::string_view current_version,
                                                      std::string_view platform_key) {
  // A 204 is a definite no-update answer and the body is not read. Any status other than 200
  // becomes an error carrying the status and reason.
  if (status == 204) return std::optional<UpdateRecord>();
  if (status != 200) {
    std::string text = "update server answered " + std::to_string(status);
    if (!reason.empty()) text += " " + std::string(reason);
    return make_error(text);
  }

  auto current = parse_version(current_version);
  if (!current) return make_error("current version " + current.error().message);

  auto manifest = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (manifest.is_discarded()) return make_error("update manifest is not valid JSON");
  if (!manifest.is_object()) return make_error("update manifest is not a JSON object");

  auto version_field = manifest.find("version");
  if (version_field == manifest.end() || !version_field->is_string()) {
    return make_error("update manifest has no \"version\"");
  }
  std::string version_text = version_field->get<std::string>();
  auto offered = parse_version(version_text);
  if (!offered) return make_error("update manifest version " + offered.error().message);
  // An offered version that is not newer, equal included, is not an error here; it yields no
  // record.
  if (!(offered.value() > current.value())) return std::optional<UpdateRecord>();

  const nlohmann::json* package = &manifest;
  std::string where;
  // Without "platforms", the url and signature are read from the top level. With it, the entry for
  // platform_key must exist and be an object, and where adds its name to the error texts.
  if (auto platforms = manifest.find("platforms"); platforms != manifest.end()) {
    if (!platforms->is_object()) return make_error("update manifest \"platforms\" is not an object");
    auto entry = platforms->find(std::string(platform_key));
    if (entry == platforms->end() || !entry->is_object()) {
      return make_error("update manifest has no package for " + std::string(platform_key));
    }
    package = &*entry;
    where = " for " + std::string(platform_key);
  }

  UpdateRecord record;
  record.version = version_text;
  record.url = optional_text(*package, "url");
  record.signature = optional_text(*package, "signature");
  if (record.url.empty()) return make_error("update manifest has no \"url\"" + where);
  if (record.signature.empty()) return make_error("update manifest has no \"signature\"" + where);
  if (auto allowed = check_update_address(record.url); !allowed) return allowed.error();
  // notes and pub_date are always read from the top level, even when the package comes from a
  // platforms entry.
  record.notes = optional_text(manifest, "notes");
  record.pub_date = optional_text(manifest, "pub_date");
  return std::optional<UpdateRecord>(std::move(record));
}

}  // namespace quorvane

// Reads the configuration, the permission table and the capability sets from
// their JSON forms. Every problem becomes an Error naming what is wrong; the
// JSON library's exceptions never leave this file.
#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "config/app_config.hpp"

namespace quorvane {
namespace {

using Json = nlohmann::ordered_json;

// Parses without exceptions, where a discarded result means bad syntax; arrays, strings and other
// non-object tops are refused too, so callers can look keys up on the result.
Result<Json> parse_object(const std::string& text, const std::string& what) {
  Json json = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return make_error(what + ": not valid JSON");
  if (!json.is_object()) return make_error(what + ": expected a JSON object");
  return json;
}

// Fails when the key is missing, is not a string, or is empty while allow_empty is false; every
// error starts with `what`, such as "configuration: \"version\" must not be empty".
Result<std::string> string_field(const Json& object, const std::string& key, const std::string& what,
                                 bool allow_empty = true) {
  auto it = object.find(key);
  if (it == object.end()) return make_error(what + ": missing \"" + key + "\"");
  if (!it->is_string()) return make_error(what + ": \"" + key + "\" must be a string");
  std::string value = it->get<std::string>();
  if (!allow_empty && value.empty()) return make_error(what + ": \"" + key + "\" must not be empty");
  return value;
}

// With required false a missing key gives an empty list. A key that is present must be an array
// holding only strings; one non-string item fails the whole list, while empty strings are kept.
Result<std::vector<std::string>> string_list(const Json& object, const std::string& key,
                                             const std::string& what, bool required = true) {
  auto it = object.find(key);
  if (it == object.end()) {
    if (required) return make_error(what + ": missing \"" + key + "\"");
    return std::vector<std::string>{};
  }
  if (!it->is_array()) return make_error(what + ": \"" + key + "\" must be a list of strings");
  std::vector<std::string> out;
  for (const auto& item : *it) {
    if (!item.is_string()) return make_error(what + ": \"" + key + "\" must be a list of strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

// The search resumes just past each inserted text, so a `to` that contains `from` is not replaced
// again: "${D}/x" with "${D}" replaced by "a.${D}" gives "a.${D}/x", since the next search starts
// at 0 + 6 and finds nothing.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The first failing field stops the read and leaves config partly filled; parse_config then drops
// it. Keys not named here are ignored.
Result<void> read_main(const std::string& text, AppConfig& config) {
  const std::string what = "configuration";
  auto parsed = parse_object(text, what);
  if (!parsed) return parsed.error();
  const Json& json = parsed.value();

  // A pointer to member lets one loop fill every plain string field.
  struct Field {
    const char* key;
    std::string AppConfig::*member;
    bool allow_empty;
  };
  // An empty domain or address would make the suffix and prefix tests of
  // the navigation policy match everything.
  static const Field fields[] = {
      {"product_name", &AppConfig::product_name, false},
      {"version", &AppConfig::version, false},
      {"bundle_identifier", &AppConfig::bundle_identifier, false},
      {"package_name", &AppConfig::package_name, true},
      {"package_description", &AppConfig::package_description, true},
      {"product_domain", &AppConfig::product_domain, false},
      {"web_app_url", &AppConfig::web_app_url, false},
      {"backend_project_ref", &AppConfig::backend_project_ref, false},
      {"backend_url", &AppConfig::backend_url, false},
      {"backend_anon_key", &AppConfig::backend_anon_key, false},
      {"support_mail_address", &AppConfig::support_mail_address, false},
      {"update_endpoint", &AppConfig::update_endpoint, false},
      {"updater_public_key", &AppConfig::updater_public_key, false},
  };
  // The table's order decides which error is reported when several fields are wrong.
  for (const auto& field : fields) {
    auto value = string_field(json, field.key, what, field.allow_empty);
    if (!value) return value.error();
    config.*field.member = std::move(value.value());
  }

  auto domains = string_list(json, "allowed_domains", what);
  if (!domains) return domains.error();
  // The list itself may be empty, but each entry must not be, for the same reason as the non-empty
  // fields above.
  for (const auto& domain : domains.value()) {
    if (domain.empty()) return make_error(what + ": \"allowed_domains\" must not hold an empty entry");
  }
  config.allowed_domains = std::move(domains.value());

  // Must be present, but may be empty, and its entries are not checked for emptiness.
  auto schemes = string_list(json, "deep_link_schemes", what);
  if (!schemes) return schemes.error();
  config.deep_link_schemes = std::move(schemes.value());
  return {};
}

// Each top-level key becomes one Permission named by that key, kept in file order because
// ordered_json keeps insertion order; "commands" is required, "deny" is optional and defaults to
// false.
Result<void> read_permissions(const std::string& text, AppConfig& config) {
  const std::string what = "permissions";
  auto parsed = parse_object(text, what);
  if (!parsed) return parsed.error();
  for (const auto& [name, body] : parsed.value().items()) {
    const std::string where = what + " \"" + name + "\"";
    if (!body.is_object()) return make_error(where + ": expected a JSON object");
    Permission permission;
    permission.name = name;
    auto commands = string_list(body, "commands", where);
    if (!commands) return commands.error();
    permission.commands = std::move(commands.value());
    if (auto deny = body.find("deny"); deny != body.end()) {
      if (!deny->is_boolean()) return make_error(where + ": \"deny\" must be true or false");
      permission.deny = deny->get<bool>();
    }
    config.permissions.push_back(std::move(permission));
  }
  return {};
}

// Exact, case-sensitive name lookup over the permissions already read, so read_permissions must
// run before any capability.
bool permission_known(const AppConfig& config, const std::string& name) {
  for (const auto& permission : config.permissions) {
    if (permission.name == name) return true;
  }
  return false;
}

// Errors name the capability by its 1-based position, such as "capability 2", until its identifier
// is read. "local" defaults to false and "remote" is optional, but inside "remote" the "urls" list
// is required.
Result<void> read_capability(const std::string& text, size_t index, AppConfig& config) {
  std::string what = "capability " + std::to_string(index + 1);
  auto parsed = parse_object(text, what);
  if (!parsed) return parsed.error();
  const Json& json = parsed.value();

  Capability capability;
  auto identifier = string_field(json, "identifier", what, false);
  if (!identifier) return identifier.error();
  capability.identifier = identifier.value();
  // From here on errors name the capability by its identifier.
  what = "capability \"" + capability.identifier + "\"";

  auto windows = string_list(json, "windows", what);
  if (!windows) return windows.error();
  capability.windows = std::move(windows.value());

  if (auto local = json.find("local"); local != json.end()) {
    if (!local->is_boolean()) return make_error(what + ": \"local\" must be true or false");
    capability.local = local->get<bool>();
  }

  if (auto remote = json.find("remote"); remote != json.end()) {
    if (!remote->is_object()) return make_error(what + ": \"remote\" must be a JSON object");
    auto urls = string_list(*remote, "urls", what + " remote");
    if (!urls) return urls.error();
    for (auto& url : urls.value()) {
      url = replace_all(url, "${PRODUCT_DOMAIN}", config.product_domain);
      // A placeholder we do not know would silently become part of the pattern.
      if (url.find("${") != std::string::npos)
        return make_error(what + ": unknown placeholder in \"" + url + "\"");
      capability.remote_urls.push_back(url);
    }
  }

  // An unknown permission name fails the whole configuration here, so the table the permission
  // check later walks holds only names defined in the permissions text.
  auto permissions = string_list(json, "permissions", what);
  if (!permissions) return permissions.error();
  for (const auto& name : permissions.value()) {
    if (!permission_known(config, name)) return make_error(what + ": unknown permission \"" + name + "\"");
  }
  capability.permissions = std::move(permissions.value());

  // The duplicate check comes last, so a repeated identifier is reported only once the rest of the
  // capability is valid.
  for (const auto& other : config.capabilities) {
    if (other.identifier == capability.identifier) {
      return make_error(what + ": identifier used twice");
    }
  }
  config.capabilities.push_back(std::move(capability));
  return {};
}

}  // namespace

// The order is fixed: the main configuration first (capabilities need product_domain), then
// permissions (capabilities must name known ones), then each capability. The first error ends
// parsing and no partial configuration is returned.
Result<AppConfig> parse_config(const std::string& config_json, const std::string& permissions_json,
                               const std::vector<std::string>& capability_jsons) {
  try {
    AppConfig config;
    if (auto done = read_main(config_json, config); !done) return done.error();
    if (auto done = read_permissions(permissions_json, config); !done) return done.error();
    // Capabilities are read in vector order, so every earlier one is already in
    // config.capabilities for the duplicate identifier check.
    for (size_t i = 0; i < capability_jsons.size(); ++i) {
      if (auto done = read_capability(capability_jsons[i], i, config); !done) return done.error();
    }
    return config;
  } catch (const std::exception& e) {
    // Only allocation failure is left to throw here.
    return make_error(std::string("configuration: ") + e.what());
  }
}

}  // namespace quorvane

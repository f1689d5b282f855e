/*
 * Decides whether a page may call a command by going through every capability whose window globs
 * and page context both match, and looking up each permission it names. A matching permission with
 * deny set returns false at once, so a deny in any matching capability outranks allows from all
 * others. With no capability or permission naming the command, the answer is false.
 */
#include "config/permissions.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <string>

#include "lib/url_pattern.hpp"

namespace quorvane {

namespace {

// fnmatch runs with flags 0, so "*" and "?" match any character, "/" included.
bool window_matches(const Capability& capability, std::string_view label) {
  const std::string text(label);
  return std::any_of(capability.windows.begin(), capability.windows.end(),
                     [&](const std::string& glob) { return fnmatch(glob.c_str(), text.c_str(), 0) == 0; });
}

// A local page is judged only by the local flag and a remote page only by remote_urls, so neither
// kind of grant reaches the other.
bool context_matches(const Capability& capability, bool local_page, std::string_view page_url) {
  if (local_page) return capability.local;
  return std::any_of(capability.remote_urls.begin(), capability.remote_urls.end(),
                     [&](const std::string& pattern) { return url_pattern_matches(pattern, page_url); });
}

const Permission* find_permission(const AppConfig& config, std::string_view name) {
  for (const auto& permission : config.permissions) {
    if (permission.name == name) return &permission;
  }
  return nullptr;
}

}  // namespace

bool command_allowed(const AppConfig& config, std::string_view window_label, bool local_page,
                     std::string_view page_url, std::string_view command) {
  // A label with a NUL could not be given to fnmatch faithfully.
  if (window_label.find('\0') != std::string_view::npos) return false;
  bool allowed = false;
  for (const auto& capability : config.capabilities) {
    if (!window_matches(capability, window_label) || !context_matches(capability, local_page, page_url))
      continue;
    for (const auto& name : capability.permissions) {
      const Permission* permission = find_permission(config, name);
      // A name missing from the table grants nothing and denies nothing.
      if (permission == nullptr) continue;
      if (std::find(permission->commands.begin(), permission->commands.end(), command) ==
          permission->commands.end()) {
        continue;
      }
      if (permission->deny) return false;
      allowed = true;
    }
  }
  return allowed;
}

}  // namespace quorvane

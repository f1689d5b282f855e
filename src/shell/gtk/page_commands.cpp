/*
 * Finds the web extension's directory and sets up the web context to use it. It gathers the remote
 * URL patterns of every capability that grants at least one permission. Those patterns go,
 * together with APP_SCHEME, into the extensions' initialization data, and the directory is where
 * the web processes load the extension from.
 */
#include "shell/gtk/page_commands.hpp"

#include <set>
#include <string>

#include "lib/log.hpp"
#include "shell/gtk/app_scheme.hpp"
#include "shell/gtk/web_extension_dir.hpp"
#include "shell/web_extension/ipc_scripts.hpp"

namespace quorvane::shell {

void enable_page_commands(WebKitWebContext* context, const AppConfig& config) {
  const auto extensions = find_web_extension_dir();
  if (!extensions) {
    log_failure("page commands unavailable", std::string("cannot find ") + WEB_EXTENSION_FILE);
    return;
  }
  // Remote pages of any capability that grants something; the window and
  // the command are checked natively on every call.
  std::set<std::string> patterns;
  for (const auto& capability : config.capabilities) {
    // A capability with no permissions adds no pattern; the set drops patterns that several
    // capabilities share.
    if (capability.permissions.empty()) continue;
    patterns.insert(capability.remote_urls.begin(), capability.remote_urls.end());
  }
  // With no patterns the array is still built, only empty.
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
  for (const auto& pattern : patterns) g_variant_builder_add(&list, "s", pattern.c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new(CALLERS_VARIANT_TYPE, APP_SCHEME, &list));
  webkit_web_context_set_web_extensions_directory(context, extensions->c_str());
}

}  // namespace quorvane::shell

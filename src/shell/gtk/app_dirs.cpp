/*
 * Gives the state, data and cache directories, each ending in the bundle identifier: under
 * config.data_root's state, data and cache folders when set, else under GLib's XDG user
 * directories.
 */
#include "shell/gtk/app_dirs.hpp"

#include <glib.h>
#include <glib/gstdio.h>

namespace quorvane::shell {

namespace {
std::string join(const std::string& a, const std::string& b) {
  gchar* path = g_build_filename(a.c_str(), b.c_str(), nullptr);
  std::string out(path);
  g_free(path);
  return out;
}
}  // namespace

AppDirs app_dirs(const AppConfig& config) {
  const std::string& id = config.bundle_identifier;
  if (config.data_root) {
    return {join(join(*config.data_root, "state"), id), join(join(*config.data_root, "data"), id),
            join(join(*config.data_root, "cache"), id)};
  }
  return {join(g_get_user_state_dir(), id), join(g_get_user_data_dir(), id),
          join(g_get_user_cache_dir(), id)};
}

// Also true when the directory already exists; the 0700 mode applies only to directories it
// creates.
bool ensure_private_dir(const std::string& path) { return g_mkdir_with_parents(path.c_str(), 0700) == 0; }

}  // namespace quorvane::shell

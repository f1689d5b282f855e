#include "shell/web_extension_dir.hpp"

#include <glib.h>

#include "shell/ipc_scripts.hpp"

#ifndef QUORVANE_WEB_EXTENSION_RELDIR
#define QUORVANE_WEB_EXTENSION_RELDIR "../lib/quorvane/web-extensions"
#endif

namespace quorvane::shell {

std::vector<std::string> web_extension_dir_candidates(const std::string& program_dir,
                                                      const std::string& installed_relative_dir) {
  return {program_dir + "/" + installed_relative_dir, program_dir + "/web-extensions",
          program_dir + "/../web-extensions"};
}

std::optional<std::string> find_web_extension_dir() {
  gchar* program = g_file_read_link("/proc/self/exe", nullptr);
  if (program == nullptr) return std::nullopt;
  gchar* program_dir = g_path_get_dirname(program);
  g_free(program);
  const auto candidates = web_extension_dir_candidates(program_dir, QUORVANE_WEB_EXTENSION_RELDIR);
  g_free(program_dir);
  for (const std::string& dir : candidates) {
    gchar* file = g_build_filename(dir.c_str(), WEB_EXTENSION_FILE, nullptr);
    const bool found = g_file_test(file, G_FILE_TEST_IS_REGULAR);
    g_free(file);
    if (found) return dir;
  }
  return std::nullopt;
}

}  // namespace quorvane::shell

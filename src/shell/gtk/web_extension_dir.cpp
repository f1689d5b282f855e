/*
 * Resolves the running executable through /proc/self/exe and checks three directories beside it,
 * in turn, for WEB_EXTENSION_FILE.
 */
#include "shell/gtk/web_extension_dir.hpp"

#include <glib.h>

#include "shell/web_extension/ipc_scripts.hpp"

#ifndef QUORVANE_WEB_EXTENSION_RELDIR
// Relative to the program's own directory; a build may define another.
#define QUORVANE_WEB_EXTENSION_RELDIR "../lib/quorvane/web-extensions"
#endif

namespace quorvane::shell {

std::optional<std::string> find_web_extension_dir() {
  gchar* program = g_file_read_link("/proc/self/exe", nullptr);
  // Without a readable /proc/self/exe there is nothing to search from.
  if (program == nullptr) return std::nullopt;
  gchar* dir_text = g_path_get_dirname(program);
  g_free(program);
  const std::string program_dir = dir_text;
  g_free(dir_text);
  for (const std::string& dir : {program_dir + "/" + QUORVANE_WEB_EXTENSION_RELDIR,
                                 program_dir + "/web-extensions", program_dir + "/../web-extensions"}) {
    gchar* file = g_build_filename(dir.c_str(), WEB_EXTENSION_FILE, nullptr);
    const bool found = g_file_test(file, G_FILE_TEST_IS_REGULAR);
    g_free(file);
    // The path returned keeps any ".." unresolved.
    if (found) return dir;
  }
  return std::nullopt;
}

}  // namespace quorvane::shell

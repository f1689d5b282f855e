#pragma once
// Sends keys through the X server's XTEST extension with xdotool, as a
// keyboard would, while the event loop keeps turning.
#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/test_app.hpp"

namespace quorvane::testing {

// Runs `xdotool <args>` and waits for it to finish (fatal on failure).
inline void xdotool(const std::vector<std::string>& args) {
  std::vector<gchar*> argv{const_cast<gchar*>("xdotool")};
  for (const auto& arg : args) argv.push_back(const_cast<gchar*>(arg.c_str()));
  argv.push_back(nullptr);
  GPid pid = 0;
  GError* error = nullptr;
  ASSERT_TRUE(g_spawn_async(nullptr, argv.data(), nullptr,
                            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                            nullptr, nullptr, &pid, &error))
      << (error != nullptr ? error->message : "");
  // The watch keeps its own share of the status: it may fire after a timeout.
  auto status = std::make_shared<int>(-1);
  g_child_watch_add_full(
      G_PRIORITY_DEFAULT, pid,
      [](GPid child, gint wait_status, gpointer data) {
        **static_cast<std::shared_ptr<int>*>(data) = wait_status;
        g_spawn_close_pid(child);
      },
      new std::shared_ptr<int>(status),
      [](gpointer data) { delete static_cast<std::shared_ptr<int>*>(data); });
  ASSERT_TRUE(wait_until([&] { return *status != -1; }, std::chrono::seconds(20)))
      << "xdotool did not finish";
  ASSERT_EQ(*status, 0) << "xdotool failed";
}

// Our main window's X id while it is on screen ("" while it is not): the
// only visible window with the program's title.
inline std::string visible_window() {
  gchar* out = nullptr;
  g_spawn_command_line_sync("xdotool search --onlyvisible --name ^Quorvane$", &out, nullptr, nullptr,
                            nullptr);
  std::string window = out != nullptr ? out : "";
  g_free(out);
  return window.substr(0, window.find('\n'));
}

}  // namespace quorvane::testing

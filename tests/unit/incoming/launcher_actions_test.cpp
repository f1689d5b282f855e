// The desktop entry's quick actions and the program's must agree: the
// desktop activates them by name, and their Exec lines (used where D-Bus
// activation is not) open the same links.
#include "incoming/launcher_actions.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "window/routes.hpp"

namespace {

// Reads the desktop entry's Actions list and the Exec line of each action group. A missing Exec is
// kept as an empty string, which g_shell_parse_argv then refuses below.
TEST(LauncherActions, MatchTheDesktopEntryAndRouteLikeTheMenu) {
  GKeyFile* entry = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_file(entry, QUORVANE_SOURCE_DIR "/data/com.quorvane.desktop.desktop",
                                        G_KEY_FILE_NONE, nullptr));
  gsize count = 0;
  gchar** names = g_key_file_get_string_list(entry, "Desktop Entry", "Actions", &count, nullptr);
  std::map<std::string, std::string> exec_lines;
  for (gsize i = 0; i < count; ++i) {
    const std::string group = std::string("Desktop Action ") + names[i];
    gchar* exec = g_key_file_get_string(entry, group.c_str(), "Exec", nullptr);
    exec_lines[names[i]] = exec != nullptr ? exec : "";
    g_free(exec);
  }
  g_strfreev(names);
  g_key_file_free(entry);

  auto config = quorvane::embedded_config();
  ASSERT_TRUE(config.ok());
  // Maps each action name to the menu item it must behave like. .at throws for an action missing
  // here, and gtest reports that as a failure.
  const std::map<std::string, std::string> menu_item = {{"inbox", "nav_inbox"},
                                                        {"new-campaign", "new_campaign"}};
  // Equal counts, together with every program action being found in the entry, mean the two sets
  // of names agree.
  ASSERT_EQ(quorvane::launcher_actions().size(), exec_lines.size());
  for (const auto& action : quorvane::launcher_actions()) {
    ASSERT_TRUE(exec_lines.count(action.name)) << action.name << " is not in the desktop entry";
    gchar** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(exec_lines[action.name].c_str(), nullptr, &argv, nullptr));
    // argv[1] is the first argument after the program name: the link the action opens.
    EXPECT_STREQ(argv[1], action.address.c_str()) << action.name;
    g_strfreev(argv);
    EXPECT_EQ(quorvane::path_for_incoming_address(config.value(), action.address),
              quorvane::route_for(menu_item.at(action.name)))
        << action.name;
  }
}

}  // namespace

// The window-state file keeps the last change made on screen, even one made
// right before the window is closed, when the delayed save has not run yet.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>
#include <string>

#include "shell/gtk/web_window.hpp"
#include "support/test_app.hpp"
#include "xdotool_keys.hpp"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

GtkWindow* gtk_window_of(const std::shared_ptr<shell::Window>& window) {
  return dynamic_cast<shell::WebWindow*>(window.get())->gtk_window();
}

nlohmann::json saved_state(const TempDir& dir) {
  std::ifstream file(dir.path() + "/state/com.quorvane.desktop/.window-state.json");
  if (!file.good()) return nullptr;
  return nlohmann::json::parse(file, nullptr, false);
}

}  // namespace

// Moved and resized from outside (as a window manager or the user does),
// then closed as soon as the window has taken the change in; the program
// ends right after.
TEST(WindowState, AChangeRightBeforeClosingIsKept) {
  TempDir dir;
  auto config = make_test_config({{"data_root", dir.path()}});
  ASSERT_TRUE(config.ok());
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
  run_app(config.value(), [&](const shell::AppHandle& app) {
    auto window = app->window("main");
    ASSERT_TRUE(window);
    GtkWindow* gtk = gtk_window_of(window);
    ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(gtk)); }));
    ASSERT_TRUE(wait_until([&] { return saved_state(dir).is_object(); }));  // the first save has run
    // %1: the window the search found, the only one with that title.
    ASSERT_NO_FATAL_FAILURE(xdotool({"search", "--onlyvisible", "--name", "^Quorvane$", "windowsize", "%1",
                                     "1111", "733", "windowmove", "%1", "123", "87"}));
    ASSERT_TRUE(wait_until([&] {
      gtk_window_get_size(gtk, &width, &height);
      gtk_window_get_position(gtk, &x, &y);
      return width == 1111 && height == 733 && x == 123 && y == 87;
    }));
    gtk_window_close(gtk);  // hides it: the program keeps running...
    ASSERT_TRUE(wait_until([&] { return !gtk_widget_get_visible(GTK_WIDGET(gtk)); }, 5s));
  });  // ...until here, well within the save delay
  const nlohmann::json saved = saved_state(dir);
  ASSERT_TRUE(saved.is_object()) << saved;
  EXPECT_EQ(saved["main"]["width"], 1111) << saved;
  EXPECT_EQ(saved["main"]["height"], 733) << saved;
  EXPECT_EQ(saved["main"]["x"], 123) << saved;
  EXPECT_EQ(saved["main"]["y"], 87) << saved;
  EXPECT_EQ(saved["main"]["visible"], false) << saved;
}

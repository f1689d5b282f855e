// The main window on small screens: with nothing stored it opens within the
// work area, centred, and can be made as small as the screen. CTest runs
// this on X servers of several sizes (see tests/CMakeLists.txt).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "shell/gtk/web_window.hpp"
#include "support/test_app.hpp"
#include "support/url_recorder.hpp"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

const bool recorder_installed = (UrlRecorder::install(), true);

struct Expected {
  int screen_w, screen_h;
  int x, y, width, height;
  int min_w, min_h;
};

// The main window asks for 1440×900 and at least 1024×700; 40 pixels are
// kept for a title bar (there is none without a window manager). Where that
// fits the desktop places the window (here: the top left corner).
const Expected EXPECTED[] = {
    {1920, 1080, 0, 0, 1440, 900, 1024, 700},
    {1600, 720, 80, 0, 1440, 680, 1024, 680},
    {1366, 768, 0, 0, 1366, 728, 1024, 700},
    {1024, 600, 0, 0, 1024, 560, 1024, 560},
};

GdkRectangle primary_work_area() {
  gtk_init(nullptr, nullptr);
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return area;
}

}  // namespace

TEST(SmallScreen, WithNothingStoredTheWindowOpensFittedAndCentred) {
  const GdkRectangle area = primary_work_area();
  const Expected* expected = nullptr;
  for (const Expected& e : EXPECTED) {
    if (e.screen_w == area.width && e.screen_h == area.height) expected = &e;
  }
  ASSERT_NE(expected, nullptr) << "no expectations for a " << area.width << "x" << area.height << " screen";

  TempDir dir;
  Result<AppConfig> config = make_test_config({{"data_root", dir.path()}, {"single_instance", false}});
  ASSERT_TRUE(config.ok());
  run_app(config.value(), [&](const shell::AppHandle& app) {
    auto window = app->window("main");
    ASSERT_TRUE(window);
    GtkWindow* gtk = dynamic_cast<shell::WebWindow&>(*window).gtk_window();
    ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(gtk)) != FALSE; }));

    int x = -1, y = -1, width = 0, height = 0;
    ASSERT_TRUE(wait_until(
        [&] {
          gtk_window_get_size(gtk, &width, &height);
          gtk_window_get_position(gtk, &x, &y);
          return width == expected->width && height == expected->height && x == expected->x &&
                 y == expected->y;
        },
        10s))
        << "window at " << x << "," << y << " size " << width << "x" << height;
    // The whole window, as the X server has it, lies on the screen.
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(gtk)), &frame);
    EXPECT_GE(frame.x, area.x);
    EXPECT_GE(frame.y, area.y);
    EXPECT_LE(frame.x + frame.width, area.x + area.width);
    EXPECT_LE(frame.y + frame.height, area.y + area.height);

    // Shrinking stops at the minimum, which the screen can hold.
    gtk_window_resize(gtk, 300, 200);
    ASSERT_TRUE(wait_until(
        [&] {
          gtk_window_get_size(gtk, &width, &height);
          return width == expected->min_w && height == expected->min_h;
        },
        10s))
        << "smallest size " << width << "x" << height;
  });
}

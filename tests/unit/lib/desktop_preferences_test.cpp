/*
 * Checks two pure helpers that read desktop state. One maps the portal's color-scheme number, or
 * GNOME's color-scheme and theme name, to a ColorScheme. The other fits a new window's size,
 * minimum size and position into a monitor's work area. Each test walks a table of inputs and
 * expected results.
 */
#include <gtest/gtest.h>

#include "lib/color_scheme.hpp"
#include "lib/window_fit.hpp"

namespace quorvane {
namespace {

// Only 1 and 2 carry a preference; 0 and any other number give NoPreference.
TEST(ColorScheme, PortalValues) {
  EXPECT_EQ(color_scheme_from_portal(0), ColorScheme::NoPreference);
  EXPECT_EQ(color_scheme_from_portal(1), ColorScheme::Dark);
  EXPECT_EQ(color_scheme_from_portal(2), ColorScheme::Light);
  EXPECT_EQ(color_scheme_from_portal(3), ColorScheme::NoPreference);  // not (yet) defined
}

// A theme counts as dark when a name comes before a "-dark" suffix, matched in any case:
// "Yaru-DARK" is dark, while a bare "-dark" or "Darkish" is not.
TEST(ColorScheme, GnomeSettings) {
  using enum ColorScheme;
  struct Case {
    const char* scheme;
    const char* theme;
    ColorScheme expected;
  };
  const Case cases[] = {
      {"prefer-dark", "Adwaita", Dark},
      {"prefer-light", "Adwaita-dark", Light},  // the explicit choice wins over the theme
      {"default", "Adwaita", NoPreference},
      {"default", "Adwaita-dark", Dark},
      {"default", "Yaru-DARK", Dark},
      {"", "Arc-Dark", Dark},  // before GNOME 42: no color-scheme key
      {"default", "-dark", NoPreference},
      {"default", "Darkish", NoPreference},
      {"", "", NoPreference},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(color_scheme_from_gnome(c.scheme, c.theme), c.expected) << c.scheme << " / " << c.theme;
  }
}

// The 40 px title bar counts against the height. For a 1920×1080 area, x = (1920 − 1440) / 2 = 240
// and y = (1080 − 900 − 40) / 2 = 70. For a 668 px tall area the height becomes 628, and the
// minimum drops to 628 so it never exceeds the space.
TEST(WindowFit, NewWindowFitsTheWorkAreaAndIsCentred) {
  struct Case {
    const char* name;
    Rect area;
    FittedWindow expected;
  };
  // Default 1440×900, minimum 1024×700, as the main window; the title bar
  // takes 40 pixels above the content.
  const Case cases[] = {
      {"large screen: default size, centred", {0, 0, 1920, 1080}, {240, 70, 1440, 900, 1024, 700}},
      {"1366x768 laptop", {0, 0, 1366, 768}, {0, 0, 1366, 728, 1024, 700}},
      {"laptop with a top panel", {0, 27, 1366, 741}, {0, 27, 1366, 701, 1024, 700}},
      {"1600x900 laptop with a top panel", {0, 27, 1600, 873}, {80, 27, 1440, 833, 1024, 700}},
      {"panel taller than the minimum allows", {0, 0, 1366, 668}, {0, 0, 1366, 628, 1024, 628}},
      {"netbook", {0, 0, 1024, 600}, {0, 0, 1024, 560, 1024, 560}},
      {"tiny", {0, 0, 800, 480}, {0, 0, 800, 440, 800, 440}},
      {"second monitor to the right", {1920, 0, 1366, 768}, {1920, 0, 1366, 728, 1024, 700}},
      {"wide but short", {0, 0, 2560, 720}, {560, 0, 1440, 680, 1024, 680}},
      {"unknown work area: defaults, no place", {0, 0, 0, 0}, {0, 0, 1440, 900, 1024, 700}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Default size 1440×900 and minimum 1024×700, in that order, against each work area.
    const FittedWindow fit = fit_into_work_area(1440, 900, 1024, 700, c.area);
    EXPECT_EQ(fit.x, c.expected.x);
    EXPECT_EQ(fit.y, c.expected.y);
    EXPECT_EQ(fit.width, c.expected.width);
    EXPECT_EQ(fit.height, c.expected.height);
    EXPECT_EQ(fit.min_width, c.expected.min_width);
    EXPECT_EQ(fit.min_height, c.expected.min_height);
  }
}

}  // namespace
}  // namespace quorvane

/*
 * Tests the window-state file and its use. serialize_window_states and parse_window_states turn a
 * map from window label to WindowGeometry into JSON and back. sanitize_geometry fits a stored
 * geometry to the current monitors and size limits. Parsing gives an empty map for any syntax
 * error, duplicate label or non-object document. A bad entry inside a valid document loses only
 * that entry. In the brace initialisers the order is x, y, width, height, maximized, visible,
 * decorations, fullscreen, has_position.
 */
#include "lib/window_state_file.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvane::shell {
namespace {

// x and y are compared only when a has a position, since a geometry without one carries no
// meaningful coordinates.
bool same(const WindowGeometry& a, const WindowGeometry& b) {
  return a.width == b.width && a.height == b.height && a.has_position == b.has_position &&
         (!a.has_position || (a.x == b.x && a.y == b.y)) && a.maximized == b.maximized &&
         a.visible == b.visible && a.decorations == b.decorations && a.fullscreen == b.fullscreen;
}

// "main" has a position at x = −20 and "other" has none. The check below searches for "x" after
// the "other" key, which works because the map writes "other" after "main".
TEST(WindowStateFile, RoundTrips) {
  std::map<std::string, WindowGeometry> states;
  states["main"] = {-20, 30, 1440, 900, true, false, true, false, true};
  states["other"] = {0, 0, 1024, 700, false, true, false, true, false};
  const std::string text = serialize_window_states(states);
  const auto back = parse_window_states(text);
  ASSERT_EQ(back.size(), 2u) << text;
  EXPECT_TRUE(same(back.at("main"), states["main"])) << text;
  EXPECT_TRUE(same(back.at("other"), states["other"])) << text;
  EXPECT_EQ(text.find("\"x\"", text.find("\"other\"")), std::string::npos)
      << "no position written without one";
}

// The absent flags default to maximized false, visible true, decorations true and fullscreen
// false; has_position is false.
TEST(WindowStateFile, ReadsTheDocumentedForm) {
  const auto states = parse_window_states(
      R"({"main": {"width": 1200, "height": 800, "x": 10, "y": 20, "maximized": false,
                   "visible": true, "decorations": true, "fullscreen": false}})");
  ASSERT_EQ(states.count("main"), 1u);
  EXPECT_TRUE(same(states.at("main"), {10, 20, 1200, 800, false, true, true, false, true}));

  // Missing flags take their defaults; a missing position is simply unknown.
  const auto bare = parse_window_states(R"({"main": {"width": 1200, "height": 800}})");
  ASSERT_EQ(bare.count("main"), 1u);
  EXPECT_TRUE(same(bare.at("main"), {0, 0, 1200, 800, false, true, true, false, false}));
}

// Each of these makes the whole result empty. This covers a width of 1e400, which no double can
// hold, and "main" given twice.
TEST(WindowStateFile, CorruptFilesGiveNothing) {
  const char* files[] = {
      "",
      "{",
      R"({"main": {"width": 1200, "height": 8)",
      "null",
      "[]",
      "42",
      "\xFF\xFE{",
      R"({"main": {"width": 1e400, "height": 800}})",  // beyond any double
      R"({"main": {"width": 1200, "height": 800}} trailing)",
      // The same label twice: which one would be meant?
      R"({"main": {"width": 1200, "height": 800}, "main": {"width": 900, "height": 700}})",
  };
  for (const char* file : files) EXPECT_TRUE(parse_window_states(file).empty()) << file;

  // Deep, unterminated nesting must also give an empty map.
  std::string deep(100000, '[');
  EXPECT_TRUE(parse_window_states(deep).empty());
}

// Each bad entry is spliced in as "main" after a valid "other" entry, so the test proves that only
// "main" is dropped. Width and height must be whole numbers from 1 to 32767, and x and y must
// appear together as whole numbers from −32767 to 32767. The flags must be JSON booleans.
TEST(WindowStateFile, HostileEntriesAreDroppedAlone) {
  const char* entries[] = {
      R"(5)",
      R"("main")",
      R"([1200, 800])",
      R"({})",
      R"({"width": 1200})",
      R"({"width": "1200", "height": 800})",
      R"({"width": 1200, "height": null})",
      R"({"width": 0, "height": 800})",
      R"({"width": -1200, "height": 800})",
      R"({"width": 1200.5, "height": 800})",
      R"({"width": 1e9, "height": 800})",
      R"({"width": 32768, "height": 800})",
      R"({"width": 18446744073709551615, "height": 800})",
      R"({"width": -9223372036854775808, "height": 800})",
      R"({"width": 1200, "height": 800, "x": "10", "y": 20})",
      R"({"width": 1200, "height": 800, "x": 10})",
      R"({"width": 1200, "height": 800, "x": 99999999999, "y": 0})",
      R"({"width": 1200, "height": 800, "x": 10, "y": -1e300})",
      R"({"width": 1200, "height": 800, "maximized": "yes"})",
      R"({"width": 1200, "height": 800, "fullscreen": 1})",
  };
  for (const char* entry : entries) {
    const std::string file =
        std::string(R"({"other": {"width": 640, "height": 480}, "main": )") + entry + "}";
    const auto states = parse_window_states(file);
    EXPECT_EQ(states.count("main"), 0u) << entry;
    EXPECT_EQ(states.count("other"), 1u) << entry;
  }

  // Whole-number floats are fine; the extremes of the range are accepted.
  const auto edge =
      parse_window_states(R"({"main": {"width": 1200.0, "height": 32767, "x": -32767, "y": 32767}})");
  ASSERT_EQ(edge.count("main"), 1u);
  // 1200.0 is read as 1200. The entry gets a position and the default flags.
  EXPECT_TRUE(same(edge.at("main"), {-32767, 32767, 1200, 32767, false, true, true, false, true}));
}

// One sanitizing case: the stored geometry, the monitor work areas, and the geometry expected
// back.
struct SanitizeCase {
  const char* what;
  WindowGeometry stored;
  std::vector<Rect> monitors;
  WindowGeometry expected;
};

// A position survives only if the window's top edge lies inside a work area, at least 100 px of
// its width lies on that monitor, and the top edge is at least 50 px above the bottom. For
// example, x = 99 − 1440 leaves 99 px showing and is dropped, and y = 1031 sits 49 px above 1080
// and is dropped. The minimum size overrides even a smaller monitor.
TEST(SanitizeGeometry, FitsSizeAndPositionToTheMonitors) {
  // A 1920x1080 monitor with a 27 px panel on top, and a 1280x1024 one to its right.
  const std::vector<Rect> two = {{0, 27, 1920, 1053}, {1920, 0, 1280, 1024}};
  // at gives a positioned geometry with default flags; sized gives one with no position.
  const auto at = [](int x, int y, int w, int h) {
    return WindowGeometry{x, y, w, h, false, true, true, false, true};
  };
  const auto sized = [](int w, int h) { return WindowGeometry{0, 0, w, h, false, true, true, false, false}; };
  const SanitizeCase cases[] = {
      {"fits", at(100, 100, 1440, 900), two, at(100, 100, 1440, 900)},
      {"on the second monitor", at(2000, 10, 1100, 900), two, at(2000, 10, 1100, 900)},
      {"larger than any monitor", at(0, 27, 5000, 4000), two, at(0, 27, 1920, 1053)},
      {"smaller than the minimum", at(100, 100, 200, 100), two, at(100, 100, 1024, 700)},
      {"no stored size", sized(0, -5), two, sized(1440, 900)},
      {"right of every monitor", at(3300, 100, 1440, 900), two, sized(1440, 900)},
      {"below every monitor", at(100, 1100, 1440, 900), two, sized(1440, 900)},
      {"title bar under the panel", at(100, 0, 1440, 900), two, sized(1440, 900)},
      {"100 px still on screen", at(100 - 1440, 100, 1440, 900), two, at(100 - 1440, 100, 1440, 900)},
      {"99 px on screen", at(99 - 1440, 100, 1440, 900), two, sized(1440, 900)},
      {"title strip 50 px above the bottom", at(100, 1030, 1440, 900), two, at(100, 1030, 1440, 900)},
      {"title strip 49 px above the bottom", at(100, 1031, 1440, 900), two, sized(1440, 900)},
      {"far away", at(-32767, -32767, 1440, 900), two, sized(1440, 900)},
      {"no monitors known", at(100, 100, 200, 100), {}, sized(1024, 700)},
      {"monitor smaller than the minimum", at(0, 0, 1440, 900), {{0, 0, 800, 600}}, at(0, 0, 1024, 700)},
  };
  for (const auto& c : cases) {
    // Minimum 1024×700, then default 1440×900, matching the expected sizes in the table.
    WindowGeometry got = sanitize_geometry(c.stored, c.monitors, 1024, 700, 1440, 900);
    EXPECT_TRUE(same(got, c.expected)) << c.what << ": got " << got.x << "," << got.y << " " << got.width
                                       << "x" << got.height << (got.has_position ? "" : " (no position)");
  }
}

TEST(SanitizeGeometry, KeepsTheStateFlags) {
  // The position 5000,5000 lies off the only monitor, yet every flag must come back as stored.
  WindowGeometry stored{5000, 5000, 1440, 900, true, false, false, true, true};
  WindowGeometry got = sanitize_geometry(stored, {{0, 0, 1920, 1080}}, 1024, 700, 1440, 900);
  EXPECT_TRUE(got.maximized);
  EXPECT_FALSE(got.visible);
  EXPECT_FALSE(got.decorations);
  EXPECT_TRUE(got.fullscreen);
}

}  // namespace
}  // namespace quorvane::shell

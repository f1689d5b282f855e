#pragma once
// The window-state file: each window's size, position and state by label,
// as {"main": {"width": 1440, "height": 900, "x": 10, "y": 20,
// "maximized": false, "visible": true, "decorations": true,
// "fullscreen": false}}. Reading never fails: what is missing, corrupt or
// implausible is left out, and the window falls back to its defaults.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

struct WindowGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool fullscreen = false;
  bool has_position = false;  // x and y are known
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Largest width or height, and largest distance of a position from the
// origin, that a stored entry may have.
inline constexpr int MAX_WINDOW_EXTENT = 32767;

// Entries with a missing or implausible size, or any field of the wrong
// kind, are dropped; a missing position only clears has_position.
std::map<std::string, WindowGeometry> parse_window_states(std::string_view json);

std::string serialize_window_states(const std::map<std::string, WindowGeometry>& states);

// Fits a stored geometry to the monitors there are now: the size is kept
// within [minimum, largest monitor] (the default size stands in for one that
// is not positive), and the position is dropped unless at least
// VISIBLE_TITLE_WIDTH × VISIBLE_TITLE_HEIGHT pixels of the window's top strip
// lie on one monitor's work area, so the window can still be grabbed.
inline constexpr int VISIBLE_TITLE_WIDTH = 100;
inline constexpr int VISIBLE_TITLE_HEIGHT = 50;

WindowGeometry sanitize_geometry(WindowGeometry stored, const std::vector<Rect>& monitor_work_areas,
                                 int min_w, int min_h, int default_w, int default_h);

}  // namespace quorvane

/*
 * Reads and writes the per-label window geometry file as JSON and fits a stored geometry to the
 * current monitors. parse_window_states parses strictly, then passes each entry through
 * read_entry, which checks numbers with bounded_int and drops only that entry on any bad field.
 * serialize_window_states writes the same keys back in a fixed order. sanitize_geometry is applied
 * separately to one entry with the monitor work areas, clamping its size and testing reachability
 * through overlap.
 */
#include "lib/window_state_file.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "lib/strict_json.hpp"

namespace quorvane {

namespace {

using Json = nlohmann::json;

// An integer within [low, high], written as an integer or as a float with no
// fraction; anything else (strings, fractions, huge values) is nullopt.
std::optional<int> bounded_int(const Json& value, int64_t low, int64_t high) {
  int64_t number;
  // nlohmann stores non-negative integers as unsigned, and is_number_integer is true for both
  // kinds, so the signed branch must exclude them.
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    number = value.get<int64_t>();
  } else if (value.is_number_unsigned()) {
    const uint64_t unsigned_number = value.get<uint64_t>();
    // Checked before the cast, so a value above INT64_MAX cannot wrap to a negative number that
    // would pass the range test.
    if (unsigned_number > static_cast<uint64_t>(high)) return std::nullopt;
    number = static_cast<int64_t>(unsigned_number);
  } else if (value.is_number_float()) {
    const double real = value.get<double>();
    // Accepts 1440.0 as 1440 and refuses 1440.5, NaN and infinities; the range test comes before
    // the cast, which is undefined for an out-of-range double.
    if (!std::isfinite(real) || real != std::floor(real) || real < static_cast<double>(low) ||
        real > static_cast<double>(high)) {
      return std::nullopt;
    }
    number = static_cast<int64_t>(real);
  } else {
    return std::nullopt;
  }
  if (number < low || number > high) return std::nullopt;
  return static_cast<int>(number);
}

std::optional<WindowGeometry> read_entry(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  WindowGeometry geometry;

  auto width = entry.find("width");
  auto height = entry.find("height");
  if (width == entry.end() || height == entry.end()) return std::nullopt;
  auto w = bounded_int(*width, 1, MAX_WINDOW_EXTENT);
  auto h = bounded_int(*height, 1, MAX_WINDOW_EXTENT);
  if (!w || !h) return std::nullopt;
  geometry.width = *w;
  geometry.height = *h;

  auto x = entry.find("x");
  auto y = entry.find("y");
  if (x != entry.end() || y != entry.end()) {
    // x without y, or y without x, drops the whole entry rather than guessing the other.
    if (x == entry.end() || y == entry.end()) return std::nullopt;
    auto px = bounded_int(*x, -MAX_WINDOW_EXTENT, MAX_WINDOW_EXTENT);
    auto py = bounded_int(*y, -MAX_WINDOW_EXTENT, MAX_WINDOW_EXTENT);
    if (!px || !py) return std::nullopt;
    geometry.x = *px;
    geometry.y = *py;
    geometry.has_position = true;
  }

  const std::pair<const char*, bool WindowGeometry::*> flags[] = {
      {"maximized", &WindowGeometry::maximized},
      {"visible", &WindowGeometry::visible},
      {"decorations", &WindowGeometry::decorations},
      {"fullscreen", &WindowGeometry::fullscreen},
  };
  for (const auto& [key, member] : flags) {
    auto it = entry.find(key);
    // An absent flag keeps the struct's default, so visible and decorations stay true.
    if (it == entry.end()) continue;
    if (!it->is_boolean()) return std::nullopt;
    geometry.*member = it->get<bool>();
  }
  return geometry;
}

int64_t overlap(int64_t a_start, int64_t a_length, int64_t b_start, int64_t b_length) {
  // Length of the intersection of two spans, 0 when they are disjoint; spans 1900+1000 and 0+1920
  // overlap by 20. Computed in int64_t so sums near the int limits do not overflow.
  return std::max<int64_t>(0, std::min(a_start + a_length, b_start + b_length) - std::max(a_start, b_start));
}

}  // namespace

std::map<std::string, WindowGeometry> parse_window_states(std::string_view json) {
  std::map<std::string, WindowGeometry> states;
  auto parsed = parse_strict_json(json);
  // Text that is not valid JSON, or not an object, yields an empty map, so every window falls back
  // to its defaults.
  if (!parsed || !parsed.value().is_object()) return states;
  for (const auto& [label, entry] : parsed.value().items()) {
    if (auto geometry = read_entry(entry)) states.emplace(label, *geometry);
  }
  return states;
}

std::string serialize_window_states(const std::map<std::string, WindowGeometry>& states) {
  // ordered_json keeps each entry's keys in insertion order; labels come out in std::map order.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& [label, geometry] : states) {
    nlohmann::ordered_json entry;
    entry["width"] = geometry.width;
    entry["height"] = geometry.height;
    if (geometry.has_position) {
      entry["x"] = geometry.x;
      entry["y"] = geometry.y;
    }
    entry["maximized"] = geometry.maximized;
    entry["visible"] = geometry.visible;
    entry["decorations"] = geometry.decorations;
    entry["fullscreen"] = geometry.fullscreen;
    out[label] = std::move(entry);
  }
  // Labels are ours, but never let a stray byte stop the save.
  return out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

WindowGeometry sanitize_geometry(WindowGeometry stored, const std::vector<Rect>& monitor_work_areas,
                                 int min_w, int min_h, int default_w, int default_h) {
  WindowGeometry out = stored;
  if (out.width <= 0) out.width = default_w;
  if (out.height <= 0) out.height = default_h;

  int max_w = 0, max_h = 0;
  for (const auto& area : monitor_work_areas) {
    max_w = std::max(max_w, area.width);
    max_h = std::max(max_h, area.height);
  }
  // The minimum wins over a monitor smaller than it.
  if (max_w > 0) out.width = std::min(out.width, std::max(max_w, min_w));
  if (max_h > 0) out.height = std::min(out.height, std::max(max_h, min_h));
  out.width = std::max(out.width, min_w);
  out.height = std::max(out.height, min_h);

  if (out.has_position) {
    const int64_t need_w = std::min<int64_t>(VISIBLE_TITLE_WIDTH, out.width);
    const int64_t need_h = std::min<int64_t>(VISIBLE_TITLE_HEIGHT, out.height);
    const bool reachable =
        std::any_of(monitor_work_areas.begin(), monitor_work_areas.end(), [&](const Rect& area) {
          // Horizontally the whole width counts, vertically only the top need_h rows: a window at
          // y = −30 has 20 rows of its strip on a monitor starting at 0, fewer than 50, and loses
          // its position.
          return overlap(out.x, out.width, area.x, area.width) >= need_w &&
                 overlap(out.y, need_h, area.y, area.height) >= need_h;
        });
    if (!reachable) {
      out.has_position = false;
      out.x = 0;
      out.y = 0;
    }
  }
  return out;
}

}  // namespace quorvane

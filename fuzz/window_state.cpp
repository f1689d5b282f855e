// The window-state file as read at start, and the geometry made of it.
#include "fuzz/fuzz_target.hpp"
#include "lib/window_state_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorvane;
  const auto states = parse_window_states(fuzz::as_text(data, size));
  // What was read is written back unchanged.
  const std::string written = serialize_window_states(states);
  fuzz::require(serialize_window_states(parse_window_states(written)) == written);
  const std::vector<Rect> monitors = {{0, 0, 1920, 1080}, {1920, -200, 1280, 1024}};
  for (const auto& [label, geometry] : states) {
    const WindowGeometry fitted = sanitize_geometry(geometry, monitors, 400, 300, 1200, 800);
    fuzz::require(fitted.width >= 400 && fitted.height >= 300 && fitted.width <= 1920 &&
                  fitted.height <= 1080);
  }
  return 0;
}

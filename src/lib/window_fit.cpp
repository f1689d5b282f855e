/*
 * Computes a window's opening size, minimum and centred position from its monitor's work area,
 * with fit_into_work_area building on the lowered minimum from fitted_minimum.
 */
#include "lib/window_fit.hpp"

#include <algorithm>

namespace quorvane {

namespace {

// Never below 1, so a work area shorter than the title bar still leaves a positive content height.
int content_height(const Rect& work_area) { return std::max(1, work_area.height - TITLE_BAR_ALLOWANCE); }

}  // namespace

FittedWindow fitted_minimum(int min_w, int min_h, const Rect& work_area) {
  FittedWindow out;
  out.min_width = std::max(0, min_w);
  out.min_height = std::max(0, min_h);
  if (work_area.width > 0) out.min_width = std::min(out.min_width, work_area.width);
  if (work_area.height > 0) out.min_height = std::min(out.min_height, content_height(work_area));
  return out;
}

FittedWindow fit_into_work_area(int default_w, int default_h, int min_w, int min_h, const Rect& work_area) {
  FittedWindow out = fitted_minimum(min_w, min_h, work_area);
  out.width = std::max(default_w, out.min_width);
  out.height = std::max(default_h, out.min_height);
  if (work_area.width <= 0 || work_area.height <= 0) return out;
  out.width = std::min(out.width, work_area.width);
  out.height = std::min(out.height, content_height(work_area));
  // With a 1920×1080 area at the origin and a 1440×900 window, x is 240 and y is (1080 − 900 − 40)
  // / 2 = 70.
  out.x = work_area.x + (work_area.width - out.width) / 2;
  out.y = work_area.y + std::max(0, work_area.height - out.height - TITLE_BAR_ALLOWANCE) / 2;
  return out;
}

}  // namespace quorvane

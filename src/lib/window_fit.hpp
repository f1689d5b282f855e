#pragma once
// Where a window opens when nothing about it is stored: within the work area
// of its monitor (the screen less the desktop's panels).
#include "lib/window_state_file.hpp"

namespace quorvane {

struct FittedWindow {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

// Room kept for the title bar, which the window manager (or GTK, drawing its
// own) adds above the window's content: the sizes here are the content's.
inline constexpr int TITLE_BAR_ALLOWANCE = 40;

// The minimum size, lowered where the work area is smaller: a window that
// cannot shrink to the screen cannot be used on it.
FittedWindow fitted_minimum(int min_w, int min_h, const Rect& work_area);

// The default size, never larger than the work area with its title bar,
// the whole centred in it (x and y are the title bar's top left corner), with
// the minimum lowered as above. An empty work area (unknown) changes
// nothing and places nothing.
FittedWindow fit_into_work_area(int default_w, int default_h, int min_w, int min_h, const Rect& work_area);

}  // namespace quorvane

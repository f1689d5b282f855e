#pragma once
// Keeps windows within the monitors' work areas (the screens less the
// desktop's panels).
#include <gtk/gtk.h>

#include <vector>

#include "lib/window_state_file.hpp"
#include "shell/app.hpp"

namespace quorvane::shell {

std::vector<Rect> monitor_work_areas();

// The work area of the monitor a new window opens on: the primary one, or
// the first; empty when there is no display.
Rect primary_work_area();

// Sets the window's minimum size, lowered where the work area is smaller,
// and, when nothing stored was restored and the default size does not fit,
// its size and place: the default size fitted into the work area, centred.
void fit_to_screen(GtkWindow* window, const WindowSpec& window_spec, bool restored);

}  // namespace quorvane::shell

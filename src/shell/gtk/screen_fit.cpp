/*
 * Reads work areas from GDK's default display and applies the fit from fit_into_work_area to a new
 * window. Minimum-size hints are set whenever either fitted minimum is positive. Size and position
 * are touched only when nothing was restored, the work area is non-empty and the default size had
 * to shrink.
 */
#include "shell/gtk/screen_fit.hpp"

#include "lib/window_fit.hpp"

namespace quorvane::shell {

namespace {

Rect work_area_of(GdkMonitor* monitor) {
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return Rect{area.x, area.y, area.width, area.height};
}

}  // namespace

std::vector<Rect> monitor_work_areas() {
  std::vector<Rect> areas;
  GdkDisplay* display = gdk_display_get_default();
  // No display yields an empty list, not an error.
  if (display == nullptr) return areas;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    areas.push_back(work_area_of(gdk_display_get_monitor(display, i)));
  }
  return areas;
}

Rect primary_work_area() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return {};
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // Wayland names no primary monitor.
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  // With no monitor at all the Rect is empty, and fit_to_screen then sets only the hints.
  return monitor != nullptr ? work_area_of(monitor) : Rect{};
}

void fit_to_screen(GtkWindow* window, const WindowSpec& window_spec, bool restored) {
  const Rect area = primary_work_area();
  const FittedWindow fit = fit_into_work_area(window_spec.width, window_spec.height, window_spec.min_width,
                                              window_spec.min_height, area);
  // When both minimums are zero, GTK keeps its own minimum size.
  if (fit.min_width > 0 || fit.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = fit.min_width;
    hints.min_height = fit.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  // A restored geometry is kept as stored, and an empty work area gives nothing to fit into.
  if (restored || area.width <= 0 || area.height <= 0) return;
  // A window that fits is placed by the desktop, as any other.
  if (fit.width == window_spec.width && fit.height == window_spec.height) return;
  // A window that cannot be resized keeps its default size but is still moved.
  if (window_spec.resizable) gtk_window_set_default_size(window, fit.width, fit.height);
  // Wayland compositors place windows themselves and ignore this.
  gtk_window_move(window, fit.x, fit.y);
}

}  // namespace quorvane::shell

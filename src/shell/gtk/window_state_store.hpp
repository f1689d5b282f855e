#pragma once
// Restores each window's size, position and state at creation and saves
// them, atomically, whenever they change.
#include <gtk/gtk.h>

#include <map>
#include <set>
#include <string>

#include "lib/window_state_file.hpp"
#include "shell/app.hpp"

namespace quorvane::shell {

class WindowStateStore {
 public:
  WindowStateStore(std::string path, unsigned flags);
  ~WindowStateStore();

  // Applies the stored state (sanitised against the screens) before the
  // window is shown; false when nothing is stored for it.
  bool restore(GtkWindow* window, const WindowSpec& params);
  // Follows the window's changes and writes them out.
  void track(GtkWindow* window, const std::string& label);
  // Writes pending changes now.
  void flush();
  // Writes pending changes and follows the windows no further: taking them
  // down as the program ends is no change of theirs to keep.
  void stop();

  const std::string& path() const { return path_; }

 private:
  static gboolean on_configure(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
  static void on_visibility(GtkWidget* widget, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);
  void capture(GtkWindow* window);
  void schedule_save();

  std::string path_;
  unsigned flags_;
  std::map<std::string, WindowGeometry> states_;
  std::set<GtkWindow*> tracked_;  // alive windows; each leaves on destroy
  std::string written_;           // the file's content as last read or written
  guint save_source_ = 0;
};

}  // namespace quorvane::shell

#include "shell/gtk/software_rendering.hpp"

#include <EGL/egl.h>

namespace quorvane::shell {

namespace {

constexpr const char* DMABUF_SWITCH = "WEBKIT_DISABLE_DMABUF_RENDERER";
constexpr const char* EGL_DRIVER_LIST = "__EGL_VENDOR_LIBRARY_FILENAMES";
// GTK's own GL: without it GTK does not load the GL driver to sort the
// display's visuals when it opens the display (a tenth of a second, and
// some 30 MB, on a display no GTK program has opened before).
constexpr const char* GTK_GL_SWITCH = "GDK_GL";
bool switch_set_here = false;
bool gtk_gl_switch_set_here = false;

// Without a GPU nothing in this process draws with GL: the web process paints
// in software and hands its frames over in shared memory. Yet the engine asks
// EGL here which device the web process should render with, which loads
// Mesa's software driver and LLVM (about 20 MB) for an answer that is always
// "none". The EGL library reads its list of drivers once, at the first EGL
// call, so making that call here with an empty list keeps the driver out of
// this process; the list is unset again at once, before any program starts,
// so the web process loads its driver as usual. A user's own list is left
// alone.
void keep_this_process_off_the_gl_driver() {
  static bool done = false;
  if (done || g_getenv(EGL_DRIVER_LIST) != nullptr) return;
  done = true;
  g_setenv(EGL_DRIVER_LIST, "", TRUE);
  eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  g_unsetenv(EGL_DRIVER_LIST);
}

}  // namespace

bool machine_has_no_gpu() {
  static const bool no_gpu = g_file_test("/dev/dri", G_FILE_TEST_IS_DIR) == FALSE;
  return no_gpu;
}

void prepare_engine_for_software_rendering() {
  if (!machine_has_no_gpu()) return;
  if (g_getenv(DMABUF_SWITCH) == nullptr) switch_set_here = g_setenv(DMABUF_SWITCH, "1", FALSE) == TRUE;
  // Frames handed over as DMA-BUFs (the user may still ask for them) need GL here.
  if (g_strcmp0(g_getenv(DMABUF_SWITCH), "0") == 0) return;
  keep_this_process_off_the_gl_driver();
  if (g_getenv(GTK_GL_SWITCH) == nullptr)
    gtk_gl_switch_set_here = g_setenv(GTK_GL_SWITCH, "disable", FALSE) == TRUE;
}

gchar** environment_for_other_programs() {
  gchar** environment = g_get_environ();
  if (switch_set_here) environment = g_environ_unsetenv(environment, DMABUF_SWITCH);
  if (gtk_gl_switch_set_here) environment = g_environ_unsetenv(environment, GTK_GL_SWITCH);
  return environment;
}

GAppLaunchContext* launch_context_for_other_programs() {
  GAppLaunchContext* context = g_app_launch_context_new();
  if (switch_set_here) g_app_launch_context_unsetenv(context, DMABUF_SWITCH);
  if (gtk_gl_switch_set_here) g_app_launch_context_unsetenv(context, GTK_GL_SWITCH);
  return context;
}

}  // namespace quorvane::shell

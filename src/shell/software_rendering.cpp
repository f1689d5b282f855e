/*
 * Turns off WebKit's DMA-BUF renderer when the machine has no /dev/dri directory. It strips that
 * variable again from environments and launch contexts handed to other programs, but only when
 * this code set it.
 */
#include "shell/software_rendering.hpp"

namespace quorvane::shell {

namespace {

constexpr const char* DMABUF_SWITCH = "WEBKIT_DISABLE_DMABUF_RENDERER";
bool switch_set_here = false;

}  // namespace

bool machine_has_no_gpu() {
  // Tested once and cached for the rest of the process.
  static const bool no_gpu = g_file_test("/dev/dri", G_FILE_TEST_IS_DIR) == FALSE;
  return no_gpu;
}

void prepare_engine_for_software_rendering() {
  // A value that was already in the environment is left alone and is not stripped later either.
  if (!machine_has_no_gpu() || g_getenv(DMABUF_SWITCH) != nullptr) return;
  // Overwrite is FALSE, and only a successful set is recorded.
  switch_set_here = g_setenv(DMABUF_SWITCH, "1", FALSE) == TRUE;
}

gchar** environment_for_other_programs() {
  gchar** environment = g_get_environ();
  if (switch_set_here) environment = g_environ_unsetenv(environment, DMABUF_SWITCH);
  return environment;
}

GAppLaunchContext* launch_context_for_other_programs() {
  GAppLaunchContext* context = g_app_launch_context_new();
  if (switch_set_here) g_app_launch_context_unsetenv(context, DMABUF_SWITCH);
  return context;
}

}  // namespace quorvane::shell

#pragma once
// How the engine draws on machines without a GPU (virtual machines, remote
// sessions, containers), and keeping those engine settings to ourselves.
#include <gio/gio.h>

namespace quorvane::shell {

// True when the machine has no DRM device for the engine to render with.
bool machine_has_no_gpu();

// Without a GPU the web view draws in software and never hands frames over
// as DMA-BUFs; telling the engine so up front spares it probing EGL before
// it can start the web process, and this process needs no GL driver at all.
// Values the user set are left alone. Call before the web context exists
// and before other threads start; later calls change nothing.
void prepare_engine_for_software_rendering();

// The environment for programs we start (the user's browser, mail program):
// ours minus the engine settings made above, so another WebKit program the
// user opens behaves as it would have. Free with g_strfreev.
gchar** environment_for_other_programs();

// The same environment for programs GIO starts. Unref when done.
GAppLaunchContext* launch_context_for_other_programs();

}  // namespace quorvane::shell

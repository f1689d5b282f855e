/*
 * Opens an address with the desktop's default handler: xdg-open when it is on PATH, else GIO's
 * default application. xdg-open is started asynchronously with no shell and its output discarded,
 * and a child watch reaps it; a failing exit reaches the late-failure callback rather than the
 * caller, whose result only says whether something was started.
 */
#include "shell/gtk/default_handler.hpp"

#include <gio/gio.h>

#include <memory>

#include "shell/gtk/software_rendering.hpp"

namespace quorvane::shell {

namespace {

// GIO's error message becomes the returned error; the launch context is released whether or not
// the launch worked.
Result<void> open_with_gio(const std::string& url) {
  GAppLaunchContext* context = launch_context_for_other_programs();
  GError* error = nullptr;
  const gboolean launched = g_app_info_launch_default_for_uri(url.c_str(), context, &error);
  g_object_unref(context);
  if (launched == FALSE) {
    std::string message = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return Error{message};
  }
  return {};
}

struct Watch {
  std::string url;
  LateOpenFailure late_failure;
};

void on_opener_exit(GPid pid, gint status, gpointer data) {
  // The Watch was allocated when the child was spawned; owning it here frees it after this one
  // callback.
  std::unique_ptr<Watch> watch(static_cast<Watch*>(data));
  g_spawn_close_pid(pid);
  GError* error = nullptr;
  if (g_spawn_check_wait_status(status, &error) == FALSE) {
    // xdg-open's own exit codes: 3 = no program for it, 4 = the program failed.
    const std::string message = std::string("xdg-open could not open it (") + error->message + ")";
    g_clear_error(&error);
    if (watch->late_failure) watch->late_failure(watch->url, message);
  }
}

}  // namespace

Result<void> open_with_default_handler(const std::string& url, LateOpenFailure late_failure) {
  // xdg-open has no "--": an address starting with "-" would read as an
  // option. Real addresses start with their scheme, so such text is refused.
  if (url.empty() || url.front() == '-') return Error{"not an address: " + url};

  gchar* opener = g_find_program_in_path("xdg-open");
  if (opener == nullptr) return open_with_gio(url);

  // The address is the only argument after the program path, so spaces or shell characters in it
  // need no quoting.
  gchar* argv[] = {opener, const_cast<gchar*>(url.c_str()), nullptr};
  gchar** environment = environment_for_other_programs();
  GPid pid = 0;
  GError* error = nullptr;
  const gboolean started =
      g_spawn_async(nullptr, argv, environment,
                    static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                             G_SPAWN_STDERR_TO_DEV_NULL),
                    nullptr, nullptr, &pid, &error);
  g_strfreev(environment);
  g_free(opener);
  if (started == FALSE) {
    std::string message = error != nullptr ? error->message : "could not start xdg-open";
    g_clear_error(&error);
    return Error{message};
  }
  g_child_watch_add(pid, on_opener_exit, new Watch{url, std::move(late_failure)});
  return {};
}

}  // namespace quorvane::shell

/*
 * Checks for and posts to the default main context, whose event loop drains work on the thread
 * that owns it.
 */
#include "shell/gtk/main_thread.hpp"

#include <glib.h>

#include <memory>

namespace quorvane::shell {

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()) != FALSE; }

void post_to_main(std::function<void()> work) {
  // The heap box outlives this call, and the destroy notifier deletes it after its single run.
  auto* boxed = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      g_main_context_default(), G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace quorvane::shell

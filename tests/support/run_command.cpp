/*
 * Launches a program through GIO with extra environment variables and, when asked, waits for it
 * while still turning the default main context, so the application under test can answer it
 * meanwhile. A failed start is reported as a test failure, and both that and a late or
 * unsuccessful end return false.
 */
#include "support/run_command.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>

#include "support/test_app.hpp"

namespace quorvane::testing {

bool run_command(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                 bool wait) {
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
  for (const auto& [name, value] : env)
    g_subprocess_launcher_setenv(launcher, name.c_str(), value.c_str(), TRUE);
  std::vector<const gchar*> args;
  for (const auto& arg : argv) args.push_back(arg.c_str());
  args.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_launcher_spawnv(launcher, args.data(), &error);
  g_object_unref(launcher);
  if (process == nullptr) {
    ADD_FAILURE() << "could not start " << argv.front() << ": " << error->message;
    g_error_free(error);
    return false;
  }
  bool ok = true;
  if (wait) {
    // The callback keeps its own share: it may come after the time is up.
    auto done = std::make_shared<int>(-1);
    g_subprocess_wait_async(
        process, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          // Adopting the heap copy of the shared pointer frees it when the callback returns.
          std::unique_ptr<std::shared_ptr<int>> done(static_cast<std::shared_ptr<int>*>(data));
          g_subprocess_wait_finish(G_SUBPROCESS(source), result, nullptr);
          **done = g_subprocess_get_successful(G_SUBPROCESS(source)) ? 1 : 0;
        },
        new std::shared_ptr<int>(done));
    ok = wait_until([&] { return *done != -1; }, std::chrono::seconds(30)) && *done == 1;
  }
  g_object_unref(process);
  return ok;
}

}  // namespace quorvane::testing

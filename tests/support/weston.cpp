/*
 * Runs a headless weston compositor as a child process for the tests and tracks whether it has
 * exited. The constructor spawns it only when weston is on PATH. An asynchronous wait callback
 * sets a shared flag when the process ends. ready and the destructor poll that flag. Call ready
 * before relying on the socket; the destructor then stops the process.
 */
#include "support/weston.hpp"

#include <glib/gstdio.h>

#include <csignal>
#include <utility>

#include "support/test_app.hpp"

namespace quorvane::testing {

Weston::Weston(std::string runtime_dir, std::string socket, const std::vector<std::string>& extra_args)
    : runtime_dir_(std::move(runtime_dir)), socket_(std::move(socket)) {
  // When weston is absent, process_ stays null, so ready returns false and the destructor does
  // nothing.
  if (!installed()) return;
  g_mkdir_with_parents(runtime_dir_.c_str(), 0700);
  g_chmod(runtime_dir_.c_str(), 0700);
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_SILENCE);
  g_subprocess_launcher_setenv(launcher, "XDG_RUNTIME_DIR", runtime_dir_.c_str(), TRUE);
  g_subprocess_launcher_set_stderr_file_path(launcher, (runtime_dir_ + "/weston.log").c_str());
  std::vector<std::string> argv = {"weston", "--backend=headless-backend.so", "--socket=" + socket_};
  argv.insert(argv.end(), extra_args.begin(), extra_args.end());
  std::vector<const gchar*> args;
  for (const auto& arg : argv) args.push_back(arg.c_str());
  args.push_back(nullptr);
  process_ = g_subprocess_launcher_spawnv(launcher, args.data(), nullptr);
  g_object_unref(launcher);
  if (process_ == nullptr) return;
  g_subprocess_wait_async(
      process_, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // The callback owns the heap copy of the shared_ptr passed below and deletes it on return.
        // That copy keeps the flag alive even if the Weston object is destroyed before the process
        // ends.
        std::unique_ptr<std::shared_ptr<bool>> ended(static_cast<std::shared_ptr<bool>*>(data));
        g_subprocess_wait_finish(G_SUBPROCESS(source), result, nullptr);
        **ended = true;
      },
      new std::shared_ptr<bool>(ended_));
}

Weston::~Weston() {
  if (process_ == nullptr) return;
  if (!*ended_) g_subprocess_send_signal(process_, SIGTERM);
  if (!wait_until([&] { return *ended_; }, std::chrono::seconds(10))) g_subprocess_force_exit(process_);
  g_object_unref(process_);
}

bool Weston::installed() {
  gchar* path = g_find_program_in_path("weston");
  const bool found = path != nullptr;
  g_free(path);
  return found;
}

bool Weston::ready() {
  const std::string path = runtime_dir_ + "/" + socket_;
  return process_ != nullptr &&
         wait_until([&] { return *ended_ || g_file_test(path.c_str(), G_FILE_TEST_EXISTS); },
                    std::chrono::seconds(20)) &&
         !*ended_;
}

std::string Weston::log() const { return read_text(runtime_dir_ + "/weston.log"); }

}  // namespace quorvane::testing

/*
 * Wraps each piece of work so that an exception ends only its own thread, with a log line. The
 * wrapped work is started through a replaceable starter function that is held atomically.
 */
#include "lib/spawn.hpp"

#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "lib/log.hpp"

namespace quorvane {

namespace {

void start_detached_thread(std::function<void()> work) { std::thread(std::move(work)).detach(); }

std::atomic<ThreadStarter> starter{start_detached_thread};

}  // namespace

Result<void> spawn_detached(std::string_view name, std::function<void()> work) {
  // The name is copied into the lambda because the caller's view may be gone by the time the
  // thread runs or fails.
  auto guarded = [name = std::string(name), work = std::move(work)] {
    try {
      work();
    } catch (const std::exception& error) {
      log_failure(name + " stopped", error.what());
    } catch (...) {
      log_failure(name + " stopped", "unknown error");
    }
  };
  try {
    starter.load()(std::move(guarded));
  } catch (const std::system_error& error) {
    const std::string what = "could not start the " + std::string(name);
    log_failure(what, error.what());
    return make_error(what + ": " + error.what());
  }
  return {};
}

ThreadStarter set_thread_starter(ThreadStarter replacement) { return starter.exchange(replacement); }

}  // namespace quorvane

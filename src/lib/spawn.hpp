#pragma once
// Starting work on a thread of its own. The system may refuse a thread
// (std::thread throws std::system_error when it is out of threads or
// memory); that is a logged failure of this one piece of work, never the
// end of the program.
#include <functional>
#include <string>
#include <string_view>

#include "lib/result.hpp"

namespace quorvane {

// Runs work on a new detached thread. A refusal is logged as
// "[quorvane] could not start the <name>: <reason>" and returned. An
// exception escaping work is logged as "<name> stopped: <reason>" and ends
// that thread only.
Result<void> spawn_detached(std::string_view name, std::function<void()> work);

// How threads are started: by default a detached std::thread. Tests put in
// one that fails; returns the one it replaces.
using ThreadStarter = void (*)(std::function<void()> work);
ThreadStarter set_thread_starter(ThreadStarter starter);

}  // namespace quorvane

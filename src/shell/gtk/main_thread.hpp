#pragma once
// Carrying work over to the event-loop thread. GTK and WebKit may only be
// touched there; the shell's public operations use these helpers so that
// callers on worker threads need not care.
#include <functional>
#include <future>
#include <type_traits>

namespace quorvane::shell {

bool on_main_thread();

// Queues work on the default main context without waiting.
void post_to_main(std::function<void()> work);

// Runs work on the event-loop thread and returns its result. On the loop's
// own thread it runs at once; elsewhere the caller waits for the loop.
template <class F>
auto run_on_main(F&& work) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (on_main_thread()) return work();
  auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(work));
  auto result = task->get_future();
  post_to_main([task] { (*task)(); });
  return result.get();
}

}  // namespace quorvane::shell

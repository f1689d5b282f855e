#pragma once
// Helpers for tests that talk to the desktop-integration stand-ins in
// tests/fixtures (fake tray host, notification daemon, badge listener):
// running the default main context until a condition holds, and driving a
// fixture process line by line while the context keeps running, so that our
// own D-Bus objects answer the fixture's calls meanwhile.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvane::testing {

// Iterates the default main context until done() holds or timeout passes.
// done() is also checked every 10 ms, for conditions no source signals
// (a file another process writes).
inline bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  GMainContext* context = g_main_context_default();
  const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(timeout.count()) * 1000;
  GSource* tick = g_timeout_source_new(10);
  g_source_set_callback(
      tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
  g_source_attach(tick, context);
  while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(context, TRUE);
  g_source_destroy(tick);
  g_source_unref(tick);
  return done();
}

// Whether some connection owns the name on the bus now.
inline bool name_has_owner(GDBusConnection* bus, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply != nullptr) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  return owned == TRUE;
}

// Lets everything already queued on the default context run, including
// what that work queues in turn, for at most timeout.
inline void drain_for(std::chrono::milliseconds timeout) {
  pump_until([] { return false; }, timeout);
}

// GLib warnings and criticals of this process, recorded for the tests to
// assert that none happened.
class GLibWarnings {
 public:
  static GLibWarnings& instance() {
    static GLibWarnings* recorder = new GLibWarnings();
    return *recorder;
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(messages_, {});
  }

 private:
  GLibWarnings() {
    g_log_set_writer_func(
        [](GLogLevelFlags level, const GLogField* fields, gsize n_fields, gpointer data) {
          if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) {
            std::string message;
            for (gsize i = 0; i < n_fields; ++i) {
              if (g_strcmp0(fields[i].key, "MESSAGE") == 0 && fields[i].length < 0) {
                message = static_cast<const char*>(fields[i].value);
              }
            }
            auto* self = static_cast<GLibWarnings*>(data);
            std::lock_guard lock(self->mutex_);
            self->messages_.push_back(message);
          }
          return g_log_writer_default(level, fields, n_fields, data);
        },
        this, nullptr);
  }
  std::mutex mutex_;
  std::vector<std::string> messages_;
};

// A fixture program with piped stdin/stdout, read line by line on the
// default main context.
class LineProcess {
 public:
  explicit LineProcess(const std::vector<std::string>& argv) {
    std::vector<const gchar*> args;
    for (const auto& arg : argv) args.push_back(arg.c_str());
    args.push_back(nullptr);
    GError* error = nullptr;
    process_ = g_subprocess_newv(
        args.data(), GSubprocessFlags(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE),
        &error);
    if (process_ == nullptr) {
      ADD_FAILURE() << "could not start " << argv.front() << ": " << error->message;
      g_clear_error(&error);
      return;
    }
    state_ = std::make_shared<State>();
    state_->input = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_));
    arm(state_);
  }

  ~LineProcess() {
    if (process_ == nullptr) return;
    g_output_stream_close(g_subprocess_get_stdin_pipe(process_), nullptr, nullptr);
    // The fixtures end when their input closes; give them a moment, then insist.
    auto exited = std::make_shared<bool>(false);
    g_subprocess_wait_async(
        process_, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          g_subprocess_wait_finish(G_SUBPROCESS(source), result, nullptr);
          auto* flag = static_cast<std::shared_ptr<bool>*>(data);
          **flag = true;
          delete flag;
        },
        new std::shared_ptr<bool>(exited));
    if (!pump_until([&] { return *exited; }, std::chrono::seconds(5))) {
      g_subprocess_force_exit(process_);
      pump_until([&] { return *exited; }, std::chrono::seconds(5));
    }
    g_cancellable_cancel(state_->cancel);
    g_object_unref(process_);
  }

  LineProcess(const LineProcess&) = delete;
  LineProcess& operator=(const LineProcess&) = delete;

  bool started() const { return process_ != nullptr; }

  // Asks the program to end, for peers that do not stop when their input closes.
  void terminate() {
    if (process_ != nullptr) g_subprocess_send_signal(process_, SIGTERM);
  }

  void send(const std::string& line) {
    std::string text = line + "\n";
    gsize written = 0;
    g_output_stream_write_all(g_subprocess_get_stdin_pipe(process_), text.data(), text.size(), &written,
                              nullptr, nullptr);
    g_output_stream_flush(g_subprocess_get_stdin_pipe(process_), nullptr, nullptr);
  }

  // The next line the fixture printed, waiting for it while the context runs.
  std::optional<std::string> next_line(std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    pump_until([&] { return !state_->lines.empty() || state_->eof; }, timeout);
    if (state_->lines.empty()) return std::nullopt;
    std::string line = std::move(state_->lines.front());
    state_->lines.pop_front();
    return line;
  }

  // Sends one JSON command and returns its JSON answer; fails the test and
  // returns an empty object when none comes.
  nlohmann::json request(const nlohmann::json& command,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    send(command.dump());
    auto line = next_line(timeout);
    if (!line) {
      ADD_FAILURE() << "no answer to " << command.dump();
      return nlohmann::json::object();
    }
    auto answer = nlohmann::json::parse(*line, nullptr, false);
    if (answer.is_discarded()) {
      ADD_FAILURE() << "answer is not JSON: " << *line;
      return nlohmann::json::object();
    }
    return answer;
  }

 private:
  struct State {
    GDataInputStream* input = nullptr;
    GCancellable* cancel = g_cancellable_new();
    std::deque<std::string> lines;
    bool eof = false;
    ~State() {
      g_object_unref(input);
      g_object_unref(cancel);
    }
  };

  static void arm(const std::shared_ptr<State>& state) {
    g_data_input_stream_read_line_async(
        state->input, G_PRIORITY_DEFAULT, state->cancel,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::shared_ptr<State>> holder(static_cast<std::shared_ptr<State>*>(data));
          gsize length = 0;
          GError* error = nullptr;
          gchar* line =
              g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, &length, &error);
          State& state = **holder;
          if (line == nullptr) {
            state.eof = true;
            g_clear_error(&error);
            return;
          }
          state.lines.emplace_back(line, length);
          g_free(line);
          arm(*holder);
        },
        new std::shared_ptr<State>(state));
  }

  GSubprocess* process_ = nullptr;
  std::shared_ptr<State> state_;
};

}  // namespace quorvane::testing

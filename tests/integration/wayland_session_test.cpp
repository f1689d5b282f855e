// The program on a Wayland session: weston's headless back end (a real
// compositor, drawing in software) and the program, run as users start it,
// on GTK's Wayland back end with no X display at all. The window maps and
// loads the web app, links open in it, also when handed over by a second
// launch, and tray, launcher badge and notifications work over the session bus. The
// compositor has no input devices: GTK's complaints about the missing
// keyboard must not break anything.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "dbus_fixtures.hpp"
#include "support/backend_standin.hpp"
#include "support/test_app.hpp"
#include "support/webapp.hpp"
#include "support/weston.hpp"

using namespace quorvane;
using namespace quorvane::testing;
using nlohmann::json;

namespace {

constexpr const char* SOCKET = "quorvane-test-wayland";

GSubprocess* spawn(GSubprocessLauncher* launcher, const std::vector<std::string>& argv) {
  std::vector<const gchar*> args;
  for (const auto& arg : argv) args.push_back(arg.c_str());
  args.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_launcher_spawnv(launcher, args.data(), &error);
  if (process == nullptr) {
    ADD_FAILURE() << "cannot start " << argv.front() << ": " << error->message;
    g_clear_error(&error);
  }
  return process;
}

// A process ended with its exit status, or nothing while it runs.
struct Exit {
  bool done = false;
  int status = -1;
};
std::shared_ptr<Exit> watch_exit(GSubprocess* process) {
  auto exit = std::make_shared<Exit>();
  g_subprocess_wait_async(
      process, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Exit>> holder(static_cast<std::shared_ptr<Exit>*>(data));
        g_subprocess_wait_finish(G_SUBPROCESS(source), result, nullptr);
        (*holder)->status = g_subprocess_get_if_exited(G_SUBPROCESS(source))
                                ? g_subprocess_get_exit_status(G_SUBPROCESS(source))
                                : -1;
        (*holder)->done = true;
      },
      new std::shared_ptr<Exit>(exit));
  return exit;
}

// The environment of a program on the Wayland session: no X display.
GSubprocessLauncher* wayland_launcher(const std::string& runtime_dir, const std::string& stderr_path) {
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_SILENCE);
  g_subprocess_launcher_unsetenv(launcher, "DISPLAY");
  g_subprocess_launcher_unsetenv(launcher, "GDK_BACKEND");
  g_subprocess_launcher_setenv(launcher, "WAYLAND_DISPLAY", SOCKET, TRUE);
  g_subprocess_launcher_setenv(launcher, "XDG_RUNTIME_DIR", runtime_dir.c_str(), TRUE);
  if (!stderr_path.empty()) g_subprocess_launcher_set_stderr_file_path(launcher, stderr_path.c_str());
  return launcher;
}

bool requested(const std::string& log_path, const std::string& path_prefix) {
  for (const json& request : json_lines(log_path)) {
    if (request.value("path", "").rfind(path_prefix, 0) == 0) return true;
  }
  return false;
}

// The largest run of pure white pixels in any row: the web app's page. The
// compositor's own background and panel have none.
int widest_white_run(GdkPixbuf* image) {
  const int channels = gdk_pixbuf_get_n_channels(image);
  const int stride = gdk_pixbuf_get_rowstride(image);
  const guchar* pixels = gdk_pixbuf_read_pixels(image);
  int widest = 0;
  for (int y = 0; y < gdk_pixbuf_get_height(image); ++y) {
    int run = 0;
    for (int x = 0; x < gdk_pixbuf_get_width(image); ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      run = (p[0] == 255 && p[1] == 255 && p[2] == 255) ? run + 1 : 0;
      widest = std::max(widest, run);
    }
  }
  return widest;
}

// Text on the page is dark; the compositor's background is a mid grey and
// its panel lies above `top`.
int dark_pixels_below(GdkPixbuf* image, int top) {
  const int channels = gdk_pixbuf_get_n_channels(image);
  const int stride = gdk_pixbuf_get_rowstride(image);
  const guchar* pixels = gdk_pixbuf_read_pixels(image);
  int count = 0;
  for (int y = top; y < gdk_pixbuf_get_height(image); ++y) {
    for (int x = 0; x < gdk_pixbuf_get_width(image); ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      if (p[0] < 60 && p[1] < 60 && p[2] < 60) ++count;
    }
  }
  return count;
}

}  // namespace

TEST(WaylandSession, TheProgramRunsOnWestonWithItsDesktopPieces) {
  if (!Weston::installed()) FAIL() << "weston is not installed (scripts/deps --peers installs it)";
  TempDir dir;
  const std::string runtime_dir = dir.path() + "/runtime";
  // --use-pixman: the headless back end draws nothing otherwise; --debug
  // lets weston-screenshooter in.
  Weston weston(runtime_dir, SOCKET,
                {"--width=1440", "--height=900", "--idle-time=0", "--use-pixman", "--debug"});
  ASSERT_TRUE(weston.ready()) << weston.log();

  // The desktop's other pieces, on the session bus.
  LineProcess tray_host({"/usr/bin/python3", fixture_path("fake_tray_host.py")});
  ASSERT_TRUE(tray_host.next_line().has_value());
  ASSERT_TRUE(tray_host.request({{"cmd", "start_watcher"}}).value("ok", false));
  LineProcess badges({"/usr/bin/python3", fixture_path("badge_listener.py")});
  ASSERT_EQ(badges.next_line(), "READY");
  const std::string notifications = dir.path() + "/notifications.jsonl";
  LineProcess daemon(
      {"/usr/bin/python3", fixture_path("fake_notification_daemon.py"), "--log", notifications});
  ASSERT_EQ(daemon.next_line(), "READY");

  // The web app (over HTTPS on "localhost", the product domain here, so the
  // page may hand its session to the program) and the backend.
  const std::string webapp_log = dir.path() + "/webapp.jsonl";
  WebApp webapp({.log = webapp_log, .project_ref = "wlref"});
  ASSERT_GT(webapp.port(), 0);
  const std::string web_app = webapp.base();
  BackendStandinOptions backend_options;
  backend_options.anon_key = "wl-anon-key";
  backend_options.tokens = {"wl-token"};
  BackendStandin backend(backend_options);
  ASSERT_GT(backend.port(), 0);

  const std::string config_path = dir.path() + "/config.json";
  json config = webapp.overrides();
  config.update({
      {"remote_urls", json::array({"https://localhost:*/*"})},
      {"backend_url", backend.url()},
      {"backend_anon_key", "wl-anon-key"},
      {"poll_interval_ms", 1000},
      {"single_instance", true},
      {"data_root", dir.path() + "/data"},
  });
  write_text(config_path, config.dump());

  // The program as a user starts it, here from a sign-in link (the page
  // then hands the session to the program).
  const std::string program_stderr = dir.path() + "/program.stderr";
  GSubprocessLauncher* launcher = wayland_launcher(runtime_dir, program_stderr);
  GSubprocess* program = spawn(launcher, {QUORVANE_CONFIGURED_EXECUTABLE, config_path,
                                          web_app + "/demo-signin?token=wl-token&user=wl-user"});
  g_object_unref(launcher);
  ASSERT_NE(program, nullptr);
  auto program_exit = watch_exit(program);
  struct Stop {
    GSubprocess* process;
    std::shared_ptr<Exit> exit;
    ~Stop() {
      if (!exit->done) g_subprocess_send_signal(process, SIGTERM);
      pump_until([&] { return exit->done; }, std::chrono::seconds(10));
      if (!exit->done) g_subprocess_force_exit(process);
      g_object_unref(process);
    }
  } stop{program, program_exit};

  // The window maps and opens the link: the sign-in page, then the app's
  // page and its script are fetched.
  EXPECT_TRUE(pump_until([&] { return requested(webapp_log, "/app.js") || program_exit->done; }, 60s))
      << read_text(program_stderr);
  ASSERT_FALSE(program_exit->done) << "the program ended: " << read_text(program_stderr);
  EXPECT_TRUE(requested(webapp_log, "/demo-signin"));
  EXPECT_TRUE(requested(webapp_log, "/dashboard"));

  json registered = tray_host.request({{"cmd", "wait_registrations"}, {"count", 1}});
  EXPECT_EQ(registered["registrations"].size(), 1u) << registered.dump();

  // Signed in, the program polls the backend; a reply that arrives then is
  // announced and counted on the launcher.
  auto polls = [&] {
    int signed_in = 0;
    for (const json& request : backend.requests()) {
      for (const auto& header : request.value("headers", json::array())) {
        if (header.size() == 2 && header[1] == "Bearer wl-token") ++signed_in;
      }
    }
    return signed_in;
  };
  // The second one: the first, which sets what counts as new, has been answered.
  ASSERT_TRUE(pump_until([&] { return polls() >= 2; }, 30s)) << backend.requests().dump();
  ASSERT_TRUE(backend.add_replies(
      {BackendStandin::reply("wl-1", "wl-user", "now", "Ada <ada@example.test>", "Re: on Wayland")}));
  EXPECT_TRUE(pump_until([&] { return !json_lines(notifications).empty(); }, 30s));
  const auto notified = json_lines(notifications);
  ASSERT_FALSE(notified.empty());
  EXPECT_EQ(notified.front()["app_name"], "Quorvane");
  bool counted = false;
  EXPECT_TRUE(pump_until(
      [&] {
        while (auto line = badges.next_line(100ms)) {
          json update = json::parse(*line, nullptr, false);
          if (!update.is_discarded() && update["properties"].value("count", 0) == 1) counted = true;
        }
        return counted;
      },
      30s));

  // A second launch with a link to the inbox: it hands the link over and
  // ends; the first one shows the inbox, which marks the replies seen, and
  // the launcher's count goes away.
  GSubprocessLauncher* second_launcher = wayland_launcher(runtime_dir, dir.path() + "/second.stderr");
  GSubprocess* second =
      spawn(second_launcher, {QUORVANE_CONFIGURED_EXECUTABLE, config_path, web_app + "/dashboard/messages"});
  g_object_unref(second_launcher);
  ASSERT_NE(second, nullptr);
  auto second_exit = watch_exit(second);
  EXPECT_TRUE(pump_until([&] { return second_exit->done; }, 20s));
  EXPECT_EQ(second_exit->status, 0) << read_text(dir.path() + "/second.stderr");
  g_object_unref(second);
  bool cleared = false;
  EXPECT_TRUE(pump_until(
      [&] {
        while (auto line = badges.next_line(100ms)) {
          json update = json::parse(*line, nullptr, false);
          if (!update.is_discarded() && update["properties"].value("count-visible", true) == false)
            cleared = true;
        }
        return cleared;
      },
      30s));

  // What the compositor shows now: the window with the app's page. Kept
  // next to the test's build output.
  const std::string shots = dir.path() + "/shots";
  g_mkdir_with_parents(shots.c_str(), 0700);
  GSubprocessLauncher* shooter_launcher = wayland_launcher(runtime_dir, "");
  g_subprocess_launcher_set_cwd(shooter_launcher, shots.c_str());
  std::string shot;
  for (int attempt = 0; attempt < 20 && shot.empty(); ++attempt) {
    GSubprocess* shooter = spawn(shooter_launcher, {"weston-screenshooter"});
    ASSERT_NE(shooter, nullptr);
    auto shooter_exit = watch_exit(shooter);
    pump_until([&] { return shooter_exit->done; }, 20s);
    g_object_unref(shooter);
    GDir* listing = g_dir_open(shots.c_str(), 0, nullptr);
    for (const gchar* name; listing != nullptr && (name = g_dir_read_name(listing)) != nullptr;) {
      const std::string path = shots + "/" + name;
      GdkPixbuf* image = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
      // Until the page has been drawn, try again.
      if (image != nullptr && widest_white_run(image) >= 400 && dark_pixels_below(image, 140) >= 50)
        shot = path;
      if (image != nullptr) g_object_unref(image);
      if (shot.empty()) g_unlink(path.c_str());
    }
    if (listing != nullptr) g_dir_close(listing);
    if (shot.empty()) pump_for(1s);
  }
  g_object_unref(shooter_launcher);
  ASSERT_FALSE(shot.empty()) << "no screenshot shows the window's page";
  const std::string kept = std::string(QUORVANE_BINARY_DIR) + "/wayland_window.png";
  GFile* from = g_file_new_for_path(shot.c_str());
  GFile* to = g_file_new_for_path(kept.c_str());
  EXPECT_TRUE(g_file_copy(from, to, G_FILE_COPY_OVERWRITE, nullptr, nullptr, nullptr, nullptr));
  g_object_unref(from);
  g_object_unref(to);

  // Still running; the summon shortcut, which needs X, was refused once.
  EXPECT_FALSE(program_exit->done) << read_text(program_stderr);
  const std::string log = read_text(program_stderr);
  EXPECT_EQ(count_of(log, "summon shortcut"), 1u) << log;
}

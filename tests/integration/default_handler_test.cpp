// Opening addresses with the desktop's default handler: through xdg-open when
// there is one (here a stand-in first on PATH that records its arguments and
// exits with a chosen status), else through GIO's default application.
#include "shell/gtk/default_handler.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "shell/gtk/software_rendering.hpp"
#include "support/test_app.hpp"
#include "support/test_config.hpp"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// A PATH whose only xdg-open writes each argument on a line of its own and
// exits with the given status; the previous PATH comes back afterwards.
class StandInOpener {
 public:
  explicit StandInOpener(int exit_status) {
    const std::string script = dir_.path() + "/xdg-open";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s %s %s' \"${WEBKIT_DISABLE_DMABUF_RENDERER-unset}\" "
                             "\"${__EGL_VENDOR_LIBRARY_FILENAMES-unset}\" \"${GDK_GL-unset}\" > '"
                          << engine_setting_log() << "'\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '"
                          << log() << "'; done\nprintf -- '--end\\n' >> '" << log() << "'\nexit "
                          << exit_status << "\n";
    chmod(script.c_str(), 0755);
    saved_path_ = g_getenv("PATH") != nullptr ? g_getenv("PATH") : "";
    g_setenv("PATH", (dir_.path() + ":" + saved_path_).c_str(), TRUE);
  }
  ~StandInOpener() { g_setenv("PATH", saved_path_.c_str(), TRUE); }

  std::string log() const { return dir_.path() + "/args"; }
  std::string engine_setting_log() const { return dir_.path() + "/engine-setting"; }
  // The arguments of the first run, once it has finished.
  std::optional<std::vector<std::string>> arguments() const {
    std::vector<std::string> lines;
    std::string all = read_text(log()), line;
    for (char c : all) {
      if (c != '\n') {
        line += c;
        continue;
      }
      if (line == "--end") return lines;
      lines.push_back(line);
      line.clear();
    }
    return std::nullopt;
  }

 private:
  TempDir dir_;
  std::string saved_path_;
};

struct LateFailures {
  std::vector<std::pair<std::string, std::string>> seen;
  shell::LateOpenFailure hook() {
    return [this](const std::string& url, const std::string& error) { seen.emplace_back(url, error); };
  }
};

}  // namespace

TEST(DefaultHandler, HandsTheAddressToXdgOpenAsOneUntouchedArgument) {
  const std::vector<std::string> addresses = {
      "https://example.com/a b?q=\"x\"&y='z';$(touch /tmp/never)`id`",
      "mailto:support@quorvane.com?subject=Hello%20there",
      "tel:+1 555 0100",
  };
  for (const std::string& address : addresses) {
    SCOPED_TRACE(address);
    StandInOpener opener(0);
    LateFailures late;
    ASSERT_TRUE(shell::open_with_default_handler(address, late.hook()).ok());
    ASSERT_TRUE(wait_until([&] { return opener.arguments().has_value(); }));
    EXPECT_EQ(*opener.arguments(), std::vector<std::string>{address});
    pump_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(late.seen.empty());
  }
}

TEST(DefaultHandler, TheOpenedProgramDoesNotInheritOurEngineSettings) {
  if (!shell::machine_has_no_gpu())
    GTEST_SKIP() << "the engine is only told about software rendering without a GPU";
  g_unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  g_unsetenv("GDK_GL");
  shell::prepare_engine_for_software_rendering();
  ASSERT_STREQ(g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "1") << "our own web engine is told";
  ASSERT_STREQ(g_getenv("GDK_GL"), "disable") << "and GTK";

  // The user's browser may be a WebKit program too; it must start as it would
  // from the desktop.
  StandInOpener opener(0);
  ASSERT_TRUE(shell::open_with_default_handler("https://example.com/", {}).ok());
  ASSERT_TRUE(wait_until([&] { return opener.arguments().has_value(); }));
  EXPECT_EQ(read_text(opener.engine_setting_log()), "unset unset unset");
}

TEST(DefaultHandler, AFailureXdgOpenReportsLaterReachesTheHook) {
  StandInOpener opener(3);  // xdg-open: no program takes the address
  LateFailures late;
  ASSERT_TRUE(shell::open_with_default_handler("tel:123", late.hook()).ok());
  ASSERT_TRUE(wait_until([&] { return !late.seen.empty(); }));
  ASSERT_EQ(late.seen.size(), 1u);
  EXPECT_EQ(late.seen[0].first, "tel:123");
  EXPECT_NE(late.seen[0].second.find("xdg-open could not open it"), std::string::npos) << late.seen[0].second;
  EXPECT_NE(late.seen[0].second.find("3"), std::string::npos) << late.seen[0].second;
}

TEST(DefaultHandler, SomethingThatLooksLikeAnOptionIsRefused) {
  StandInOpener opener(0);
  EXPECT_FALSE(shell::open_with_default_handler("--help", {}).ok());
  pump_for(std::chrono::milliseconds(200));
  EXPECT_EQ(read_text(opener.log()), "") << "xdg-open must not run";
}

TEST(DefaultHandler, WithoutXdgOpenGioAnswersAtOnce) {
  TempDir empty;
  const std::string saved = g_getenv("PATH");
  g_setenv("PATH", empty.path().c_str(), TRUE);
  // No application claims this scheme: GIO says so synchronously.
  Result<void> opened = shell::open_with_default_handler("quorvane-no-such-scheme:x", {});
  g_setenv("PATH", saved.c_str(), TRUE);
  ASSERT_FALSE(opened.ok());
  EXPECT_FALSE(opened.error().message.empty());
}

/*
 * Sets up, once per process, a private XDG tree in which a shell script is the default handler for
 * web, mail and phone addresses, so opening an address appends it to a log file instead of
 * starting a real application. opened reads that log back and clear deletes it.
 */
#include "support/url_recorder.hpp"

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quorvane::testing {

UrlRecorder& UrlRecorder::install() {
  // A function-local static is initialised once, so repeated install calls return the same
  // recorder and change the environment only once.
  static UrlRecorder* recorder = [] {
    auto* r = new UrlRecorder;
    gchar* root = g_dir_make_tmp("quorvane-handlers-XXXXXX", nullptr);
    r->root_ = root;
    g_free(root);
    std::atexit([] {
      if (recorder != nullptr) (void)std::system(("rm -rf '" + recorder->root_ + "'").c_str());
    });
    r->log_ = r->root_ + "/opened.txt";
    const std::string apps = r->root_ + "/data/applications";
    const std::string config = r->root_ + "/config";
    g_mkdir_with_parents(apps.c_str(), 0700);
    g_mkdir_with_parents(config.c_str(), 0700);
    const std::string script = r->root_ + "/record-url";
    // The script appends its first argument as one line; the desktop entry's %u passes one address
    // per run.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << r->log_ << "'\n";
    chmod(script.c_str(), 0755);
    std::ofstream(apps + "/url-recorder.desktop")
        << "[Desktop Entry]\nType=Application\nName=URL Recorder\nExec=" << script << " %u\n"
        << "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/"
           "tel;\n"
        << "NoDisplay=true\n";
    std::ofstream(config + "/mimeapps.list")
        << "[Default Applications]\n"
        << "x-scheme-handler/http=url-recorder.desktop\nx-scheme-handler/https=url-recorder.desktop\n"
        << "x-scheme-handler/mailto=url-recorder.desktop\nx-scheme-handler/tel=url-recorder.desktop\n";
    g_setenv("XDG_DATA_HOME", (r->root_ + "/data").c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", config.c_str(), TRUE);
    // Keep the system directories too: GSettings schemas and the engine's own data live there.
    const char* system_dirs = g_getenv("XDG_DATA_DIRS");
    // The private data folder goes first; when XDG_DATA_DIRS is unset the XDG default directories
    // are used.
    g_setenv("XDG_DATA_DIRS",
             (r->root_ + "/data:" + (system_dirs != nullptr ? system_dirs : "/usr/local/share:/usr/share"))
                 .c_str(),
             TRUE);
    return r;
  }();
  return *recorder;
}

std::vector<std::string> UrlRecorder::opened() const {
  std::vector<std::string> lines;
  std::ifstream in(log_);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Deleting the log makes opened return an empty list until the next address arrives.
void UrlRecorder::clear() { g_unlink(log_.c_str()); }

}  // namespace quorvane::testing

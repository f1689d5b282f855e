#pragma once
// Stands in for the desktop's default handlers: a desktop entry that claims
// http, https, mailto and tel and writes every address it is asked to open
// into a file. Call install() before anything touches GIO (it points the XDG
// directories of this process at a private folder).
#include <string>
#include <vector>

namespace quorvane::testing {

class UrlRecorder {
 public:
  static UrlRecorder& install();  // once per process
  std::vector<std::string> opened() const;
  void clear();

 private:
  std::string root_;
  std::string log_;
};

}  // namespace quorvane::testing

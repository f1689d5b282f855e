#pragma once
// weston's headless compositor, the Wayland session of the tests that need
// one: a real compositor, drawing in software, with no input devices.
#include <gio/gio.h>

#include <memory>
#include <string>
#include <vector>

namespace quorvane::testing {

class Weston {
 public:
  // Listens on `socket` in runtime_dir (made private, as Wayland wants);
  // its log goes to runtime_dir/weston.log. extra_args follow the back end.
  Weston(std::string runtime_dir, std::string socket, const std::vector<std::string>& extra_args = {});
  ~Weston();  // asks it to end, then insists
  Weston(const Weston&) = delete;
  Weston& operator=(const Weston&) = delete;

  static bool installed();
  // Waits until its socket is there; false when it did not start or ended.
  bool ready();
  std::string log() const;
  const std::string& runtime_dir() const { return runtime_dir_; }
  const std::string& socket() const { return socket_; }

 private:
  std::string runtime_dir_;
  std::string socket_;
  GSubprocess* process_ = nullptr;
  std::shared_ptr<bool> ended_ = std::make_shared<bool>(false);
};

}  // namespace quorvane::testing

#pragma once
// A stand-in App for unit tests that records the notifications it is asked
// to show.
#include <string>
#include <vector>

#include "support/stub_app.hpp"

namespace quorvane::fakes {

class RecordingApp : public StubApp {
 public:
  using StubApp::StubApp;

  struct Shown {
    std::string title, body;
    bool operator==(const Shown&) const = default;
  };
  std::vector<Shown> shown;
  bool notifications_fail = false;

  Result<void> notify(const std::string& title, const std::string& body) override {
    shown.push_back({title, body});
    if (notifications_fail) return make_error("notifications are not allowed");
    return {};
  }
};

}  // namespace quorvane::fakes

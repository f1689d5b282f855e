// The decision for an address the web view is about to load.
#include "config/app_config.hpp"
#include "fuzz/fuzz_target.hpp"
#include "window/navigation_policy.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const quorvane::AppConfig config = quorvane::embedded_config().value();
  const std::string_view url = quorvane::fuzz::as_text(data, size);
  (void)quorvane::decide_navigation(config, url, true);
  // An embedded frame never hands anything to the browser.
  quorvane::fuzz::require(quorvane::decide_navigation(config, url, false) !=
                          quorvane::NavigationAction::OpenExternally);
  (void)quorvane::is_new_window_target_openable(url);
  return 0;
}

// Addresses handed to the program by the desktop or a second launch (deep
// links and product web addresses), and the routing that follows them.
#include "config/app_config.hpp"
#include "fuzz/fuzz_target.hpp"
#include "window/routes.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const quorvane::AppConfig config = quorvane::embedded_config().value();
  const std::string_view address = quorvane::fuzz::as_text(data, size);
  (void)quorvane::is_incoming_address(config, address);
  auto path = quorvane::path_for_incoming_address(config, address);
  if (!path || !quorvane::is_web_app_path(*path)) return 0;
  // What may be navigated to is never "//host" (or "/\\host"): resolved
  // against the page, that is another host.
  const auto slash = [](char c) { return c == '/' || c == '\\'; };
  quorvane::fuzz::require(path->size() >= 1 && slash((*path)[0]) &&
                          !(path->size() >= 2 && slash((*path)[1])));
  (void)quorvane::navigate_script(*path);
  (void)quorvane::full_load_address(config, *path);
  return 0;
}

#pragma once
// The page the main window shows in place of a web app page whose host did
// not answer (offline, or the service is down).
#include <string>

namespace quorvane {

// A self-contained page in the start page's look: the product (at its
// domain) could not be reached, a "Try again" button, and a fresh load by
// itself when the system reports the network back and every 10 seconds.
// The page stays at the failed address, so each load asks for that page.
std::string render_unreachable_page(const std::string& product_name, const std::string& product_domain);

}  // namespace quorvane

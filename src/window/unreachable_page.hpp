#pragma once
// The page the main window shows in place of a web app page whose host did
// not answer (offline, or the service is down).
#include <string>

namespace quorvane {

// A self-contained page in the start page's look: the product could not be
// reached, a "Try again" button, and a reload by itself when the system
// reports the network back and every RETRY seconds. The page stays at the
// failed address, so each reload asks for that page again.
std::string render_unreachable_page(const std::string& product_name);

}  // namespace quorvane

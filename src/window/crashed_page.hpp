#pragma once
// The page the main window shows once its web process has died again and
// again: loading the page once more would likely only kill it again.
#include <string>

namespace quorvane {

// A self-contained page in the start page's look: the page stopped working,
// and a "Reload" button. It stays at the address that was shown, so the
// button loads that page afresh.
std::string render_crashed_page(const std::string& product_name);

}  // namespace quorvane

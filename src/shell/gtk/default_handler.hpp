#pragma once
// Opening an address with the desktop's default handler for its scheme.
#include <functional>
#include <string>

#include "lib/result.hpp"
#include "shell/builder.hpp"

namespace quorvane::shell {

// Opens url with xdg-open, which follows the desktop's own choice (its
// settings tool, mimeapps.list, $BROWSER); without xdg-open, with GIO's
// default application for the scheme. The address is passed as one argument,
// never through a shell. An error means nothing was started; a failure that
// xdg-open reports later (it exits non-zero when no program takes the
// address) reaches late_failure.
Result<void> open_with_default_handler(const std::string& url, LateOpenFailure late_failure);

}  // namespace quorvane::shell

#pragma once
// Stops document loads from places a window may not show before their
// request leaves: the engine's content blocker, with rules built from the
// window's document sources. The navigation hook cannot do it alone: the
// engine asks it about navigations without saying which frame they are for,
// and about redirects only as they happen.
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace quorvane::shell {

// The load error of a document the content blocker stopped (the engine has
// no name for it).
inline constexpr int CONTENT_BLOCKED_ERROR = 104;

// The rule list, in the engine's content-blocker format: every document is
// blocked, then each source (and the local documents) lets its own through.
std::string document_filter_rules(const std::vector<DocumentSource>& sources);

// Compiles the rules into store_dir and adds them to the content manager (a
// WebKitUserContentManager, untyped to keep WebKit out of this header)
// once compiled (a few milliseconds after the call; the view's first page,
// our own, does not wait for it). A failure is logged and leaves the hook's
// check at the response as the only one.
void install_document_filter(void* content_manager, const std::vector<DocumentSource>& sources,
                             const std::string& store_dir);

}  // namespace quorvane::shell

#pragma once
// Stops document loads from places a window may not show before their
// request leaves: the engine's content blocker, with rules built from the
// window's document sources. The navigation hook cannot do it alone: the
// engine asks it about navigations without saying which frame they are for,
// and about redirects only as they happen.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"

// Declared, not included: the rules are tested without WebKit's headers.
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace quorvane::shell {

// Documents made on this machine (empty frames, srcdoc, generated content):
// nothing leaves it for them, and nothing could be opened elsewhere.
inline constexpr std::array<std::string_view, 3> LOCAL_DOCUMENT_SCHEMES = {"about", "data", "blob"};
bool is_local_document_scheme(std::string_view scheme);

// The load error of a document the content blocker stopped (the engine has
// no name for it).
inline constexpr int CONTENT_BLOCKED_ERROR = 104;

// The rule list, in the engine's content-blocker format: every document is
// blocked, then each source (and the local documents) lets its own through.
std::string document_filter_rules(const std::vector<DocumentSource>& sources);

// Compiles the rules into store_dir and adds them to the content manager
// once compiled (a few milliseconds after the call; the view's first page,
// our own, does not wait for it). A failure is logged and leaves the hook's
// check at the response as the only one.
void install_document_filter(WebKitUserContentManager* content, const std::vector<DocumentSource>& sources,
                             const std::string& store_dir);

}  // namespace quorvane::shell

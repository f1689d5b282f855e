/*
 * Builds a content-blocker rule list in JSON that blocks every document load, then lets local
 * schemes and each configured source through, and installs it on a content manager. The blanket
 * block must come first, since each later ignore-previous-rules entry cancels it for the addresses
 * it matches. install_document_filter compiles the list asynchronously into an on-disk store and
 * attaches the filter in the completion callback.
 */
#include "shell/gtk/document_filter.hpp"

#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "lib/log.hpp"
#include "shell/gtk/app_dirs.hpp"

namespace quorvane::shell {

namespace {

// The engine's filter regexes know no alternation and no escapes beyond "\".
std::string literal(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Every regex metacharacter, and "/", gets a backslash, so "a.b" becomes "a\.b" and matches
    // only a real dot.
    if (std::string_view(".*+?()[]{}|^$\\/").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// Documents only: top-level pages and frames, never their subresources.
nlohmann::json rule(const std::string& url_filter, const char* action) {
  const nlohmann::json trigger = {{"url-filter", url_filter},
                                  {"resource-type", nlohmann::json::array({"document"})}};
  return {{"trigger", trigger}, {"action", {{"type", action}}}};
}

// The authority up to the path, so that a user part ("https://ok.test@evil/")
// or a port that is not a number never passes for the host.
std::string source_filter(const DocumentSource& source) {
  std::string filter = "^" + literal(source.scheme) + ":";
  // A source without a host lets the whole scheme through, whatever follows the colon.
  if (source.host.empty()) return filter;
  filter += "//";
  // Any run of labels ending in a dot may precede the host, so host example.test also matches
  // sub.example.test; the class excludes "/", ":", "@", "?" and "#", so this prefix cannot reach
  // across a user part or a path.
  if (source.with_subdomains) filter += "([^/:@?#]*\\.)?";
  return filter + literal(source.host) + "(:[0-9]+)?/";
}

}  // namespace

bool is_local_document_scheme(std::string_view scheme) {
  for (std::string_view local : LOCAL_DOCUMENT_SCHEMES) {
    if (scheme == local) return true;
  }
  return false;
}

std::string document_filter_rules(const std::vector<DocumentSource>& sources) {
  nlohmann::json rules = nlohmann::json::array();
  rules.push_back(rule(".*", "block"));
  for (std::string_view local : LOCAL_DOCUMENT_SCHEMES)
    rules.push_back(rule("^" + std::string(local) + ":", "ignore-previous-rules"));
  for (const auto& source : sources) rules.push_back(rule(source_filter(source), "ignore-previous-rules"));
  return rules.dump();
}

void install_document_filter(WebKitUserContentManager* content, const std::vector<DocumentSource>& sources,
                             const std::string& store_dir) {
  // With no sources no filter is installed at all, and every document passes this layer.
  if (sources.empty() || content == nullptr) return;
  const std::string rules = document_filter_rules(sources);
  ensure_private_dir(store_dir);
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(store_dir.c_str());
  GBytes* source = g_bytes_new(rules.data(), rules.size());
  g_object_ref(content);  // until the filter is compiled
  webkit_user_content_filter_store_save(
      store, "document-sources", source, nullptr,
      [](GObject* store_object, GAsyncResult* result, gpointer data) {
        auto* manager = static_cast<WebKitUserContentManager*>(data);
        GError* error = nullptr;
        WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
            WEBKIT_USER_CONTENT_FILTER_STORE(store_object), result, &error);
        if (filter != nullptr) {
          webkit_user_content_manager_add_filter(manager, filter);
          webkit_user_content_filter_unref(filter);
        } else {
          log_failure("cannot stop refused documents early", error != nullptr ? error->message : "unknown");
          if (error != nullptr) g_error_free(error);
        }
        // Drops the reference taken before the save, whether compiling worked or not.
        g_object_unref(manager);
      },
      content);
  g_bytes_unref(source);
  g_object_unref(store);
}

}  // namespace quorvane::shell

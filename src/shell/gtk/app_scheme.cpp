/*
 * Serves the embedded asset table to the web engine under the app scheme. Each request looks up
 * its path among config.assets, Brotli-decompresses the stored bytes and answers with a memory
 * stream typed by the asset's MIME type plus a UTF-8 charset; an unknown or undecodable asset ends
 * the request with a not-found error. register_app_scheme hands the handler its own copy of the
 * config, owned by the web context.
 */
#include "shell/gtk/app_scheme.hpp"

#include <brotli/decode.h>
#include <webkit2/webkit2.h>

namespace quorvane::shell {

namespace {

// Stored assets are small; refuse anything that would inflate beyond this.
constexpr size_t MAX_ASSET_SIZE = 16 * 1024 * 1024;

// Decodes in 16 KiB chunks while the decoder asks for more output. The size check runs before each
// chunk, so the output can pass MAX_ASSET_SIZE by up to one chunk; if the stream is not finished
// by then the result is not SUCCESS and the asset yields nullopt, as corrupt or truncated input
// does.
std::optional<std::string> brotli_decode(const std::string& compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::string out;
  size_t available_in = compressed.size();
  const auto* next_in = reinterpret_cast<const uint8_t*>(compressed.data());
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT && out.size() <= MAX_ASSET_SIZE) {
    uint8_t buffer[16384];
    size_t available_out = sizeof buffer;
    uint8_t* next_out = buffer;
    result =
        BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<char*>(buffer), sizeof buffer - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

struct SchemeContext {
  AppConfig config;
};

// An empty path and "/" both mean "/index.html". The loop does not stop at a match, so when
// several assets share a path the last one is served, while load_asset returns the first.
void handle_request(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto* context = static_cast<const SchemeContext*>(user_data);
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  std::string asset_path = path != nullptr && path[0] != '\0' ? path : "/index.html";
  if (asset_path == "/") asset_path = "/index.html";

  const Asset* asset = nullptr;
  for (const auto& candidate : context->config.assets) {
    if (candidate.path == asset_path) asset = &candidate;
  }
  std::optional<std::string> content =
      asset != nullptr ? brotli_decode(asset->brotli_compressed) : std::nullopt;
  if (!content) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such asset: %s", asset_path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const auto size = static_cast<gint64>(content->size());
  // The decoded text moves to the heap and the GBytes deletes it when its last reference goes, so
  // the stream can outlive this call without a copy.
  auto* owned = new std::string(std::move(*content));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  // asset is not null here: content is only set when an asset was found.
  std::string content_type = asset->mime_type + "; charset=utf-8";
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

std::string app_url(const std::string& path) {
  std::string url = std::string(APP_SCHEME) + "://" + APP_HOST;
  // A path without a leading slash gets one, so app_url("") is the origin with its trailing slash.
  if (path.empty() || path[0] != '/') url += '/';
  return url + path;
}

std::string asset_path_of(const std::string& address) {
  const std::string origin = app_url("");  // "quorvane-app://localhost/"
  if (address.compare(0, origin.size(), origin) != 0) return {};
  std::string path = address.substr(origin.size() - 1);
  if (path.find_first_of("?#") != std::string::npos) return {};
  return path;
}

std::optional<std::string> load_asset(const AppConfig& config, const std::string& path) {
  for (const auto& asset : config.assets) {
    if (asset.path == path) return brotli_decode(asset.brotli_compressed);
  }
  return std::nullopt;
}

void register_app_scheme(void* web_context, const AppConfig& config) {
  auto* context = WEBKIT_WEB_CONTEXT(web_context);
  // The web context owns the SchemeContext and deletes it through the destroy callback.
  webkit_web_context_register_uri_scheme(context, APP_SCHEME, handle_request, new SchemeContext{config},
                                         [](gpointer data) { delete static_cast<SchemeContext*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, APP_SCHEME);
}

}  // namespace quorvane::shell

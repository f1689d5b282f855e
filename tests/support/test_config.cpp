/*
 * Builds test configurations from the program's embedded configuration and supplies the small
 * file, encoding and port helpers the tests share. make_test_config fills in missing addresses and
 * switches, copies the known keys into the embedded JSON, parses it with the embedded permissions
 * and capabilities, then sets the fields that exist only on AppConfig. It ends by rendering and
 * Brotli-compressing a start page from the final domain and web app address.
 */
#include "support/test_config.hpp"

#include <brotli/encode.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include "config/embedded_data.hpp"
#include "window/start_page.hpp"

namespace quorvane::testing {

namespace {

// The shipped program embeds its page compressed at build time; here the page
// is built for each configuration as the program starts, and the benchmark
// counts that against the launch. The best quality takes ~7.5 ms for a 4 KB
// page; the fastest ~0.5 ms.
constexpr int FAST_QUALITY = 1;
constexpr int SMALL_WINDOW = 16;  // 64 KB, more than any start page

std::optional<std::string> brotli(const std::string& input) {
  // The buffer starts at the worst-case size; the encoder rewrites size to the bytes it actually
  // used, and the string is cut to that.
  size_t size = BrotliEncoderMaxCompressedSize(input.size());
  std::string out(size, '\0');
  if (BrotliEncoderCompress(FAST_QUALITY, SMALL_WINDOW, BROTLI_MODE_TEXT, input.size(),
                            reinterpret_cast<const uint8_t*>(input.data()), &size,
                            reinterpret_cast<uint8_t*>(out.data())) == BROTLI_FALSE) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

}  // namespace

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<nlohmann::json> json_lines(const std::filesystem::path& path) {
  std::vector<nlohmann::json> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    // Parsing without exceptions turns a bad or half-written line into a discarded value, which is
    // dropped.
    nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
    if (!parsed.is_discarded()) lines.push_back(std::move(parsed));
  }
  return lines;
}

void write_text(const std::filesystem::path& path, const std::string& data) {
  std::filesystem::path temp = path;
  temp += ".tmp";
  // The unnamed stream closes at the end of this statement, so the data is flushed before the
  // rename; the .tmp file sits in the same directory, keeping the rename on one filesystem.
  std::ofstream(temp, std::ios::binary) << data;
  std::filesystem::rename(temp, path);
}

std::string base64(const std::string& data) {
  static constexpr char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t at = 0; at < data.size(); at += 3) {
    // n is how many real bytes this group has: n+1 digits are emitted and the rest padded with
    // '='. One byte M gives group 0x4D0000 and TQ==.
    const size_t n = std::min<size_t>(3, data.size() - at);
    uint32_t group = 0;
    for (size_t i = 0; i < 3; ++i)
      group = group << 8 | (i < n ? static_cast<unsigned char>(data[at + i]) : 0u);
    for (size_t i = 0; i < 4; ++i) out.push_back(i <= n ? DIGITS[(group >> (18 - 6 * i)) & 63] : '=');
  }
  return out;
}

std::string fixture_path(const std::string& name) {
  return std::string(QUORVANE_SOURCE_DIR) + "/tests/fixtures/" + name;
}

std::string test_certificate_pem() { return read_text(fixture_path("certs/localhost.crt")); }

Result<AppConfig> make_test_config(const nlohmann::json& given) {
  // Nothing a test starts may leave the machine: every address defaults to
  // a loopback port where nothing listens, and the start-up update check
  // waits out any test unless a test asks for it.
  nlohmann::json overrides = given;
  // One port serves both defaulted addresses.
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(unused_port());
  if (!overrides.contains("web_app_url")) overrides["web_app_url"] = nowhere;
  if (!overrides.contains("backend_url")) overrides["backend_url"] = nowhere;
  // 3600 * 1000 ms is one hour.
  if (!overrides.contains("startup_update_delay_ms")) overrides["startup_update_delay_ms"] = 3600 * 1000;
  if (!overrides.contains("single_instance")) overrides["single_instance"] = false;
  // Only the listed keys reach the embedded JSON; the rest are applied to the parsed AppConfig
  // below.
  nlohmann::json config_json = nlohmann::json::parse(embedded::config_json);
  for (const char* key :
       {"product_domain", "web_app_url", "backend_url", "backend_anon_key", "backend_project_ref",
        "update_endpoint", "allowed_domains", "support_mail_address", "version", "updater_public_key"}) {
    if (overrides.contains(key)) config_json[key] = overrides[key];
  }
  if (overrides.contains("web_app_url") && !overrides.contains("update_endpoint")) {
    config_json["update_endpoint"] = overrides["web_app_url"].get<std::string>() +
                                     "/desktop/updates/{{target}}/{{arch}}/{{current_version}}";
  }
  if (overrides.contains("product_domain") && !overrides.contains("allowed_domains")) {
    // Only the first allowed domain is replaced; any others from the embedded list remain.
    config_json["allowed_domains"][0] = overrides["product_domain"];
  }
  std::vector<std::string> capabilities;
  for (auto text : embedded::capability_jsons) capabilities.emplace_back(text);
  Result<AppConfig> parsed =
      parse_config(config_json.dump(), std::string(embedded::permissions_json), capabilities);
  if (!parsed) return parsed;
  AppConfig config = parsed.value();

  if (overrides.contains("remote_urls")) {
    // Capabilities without remote patterns keep none; each one with patterns gets the whole given
    // list.
    for (auto& capability : config.capabilities) {
      if (!capability.remote_urls.empty())
        capability.remote_urls = overrides["remote_urls"].get<std::vector<std::string>>();
    }
  }
  if (overrides.contains("data_root")) config.data_root = overrides["data_root"].get<std::string>();
  if (overrides.contains("poll_interval_ms")) {
    config.poll_interval = std::chrono::milliseconds(overrides["poll_interval_ms"].get<int64_t>());
  }
  if (overrides.contains("poll_request_timeout_ms")) {
    config.poll_request_timeout =
        std::chrono::milliseconds(overrides["poll_request_timeout_ms"].get<int64_t>());
  }
  // Because defaults were filled in above, the update delay and single_instance are always set
  // here.
  if (overrides.contains("startup_update_delay_ms")) {
    config.startup_update_delay =
        std::chrono::milliseconds(overrides["startup_update_delay_ms"].get<int64_t>());
  }
  if (overrides.contains("tls_certificate")) {
    config.trusted_tls_certificate_pem = read_text(overrides["tls_certificate"].get<std::string>());
  }
  if (overrides.contains("tls_hosts"))
    config.trusted_tls_hosts = overrides["tls_hosts"].get<std::vector<std::string>>();
  if (overrides.contains("single_instance"))
    config.single_instance = overrides["single_instance"].get<bool>();
  if (overrides.contains("update_executable_path"))
    config.update_executable_path = overrides["update_executable_path"].get<std::string>();

  // Rendered after all overrides so the page uses the final domain and address; it becomes the
  // only asset, replacing any embedded ones.
  const std::string page = render_start_page(std::string(embedded::start_page_template),
                                             config.product_domain, config.web_app_url);
  std::optional<std::string> compressed = brotli(page);
  if (!compressed) return make_error("cannot compress the start page");
  config.assets = {Asset{"/index.html", "text/html", std::move(*compressed)}};
  config.icon_png_32 = std::string(embedded::icon32_png);
  config.icon_png_128 = std::string(embedded::icon128_png);
  return config;
}

int unused_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  // Binding port 0 lets the kernel choose a free loopback port, read back with getsockname; the
  // socket is closed again, so nothing listens on the returned port.
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

}  // namespace quorvane::testing

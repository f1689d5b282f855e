#pragma once
// The build-time configuration of the application. The shipped program takes
// it only from the copy embedded at build (embedded_config()); tests and the
// demo build the application with a configuration of their own.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/result.hpp"

namespace quorvane {

// One capability set: which commands pages of which windows may call.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;      // glob patterns over window labels
  bool local = false;                    // granted to our own built-in pages
  std::vector<std::string> remote_urls;  // URL patterns of remote pages
  std::vector<std::string> permissions;  // permission names
};

// A named permission and the commands it allows (or denies).
struct Permission {
  std::string name;
  std::vector<std::string> commands;
  bool deny = false;
};

struct Asset {
  std::string path;               // "/index.html"
  std::string mime_type;          // "text/html"
  std::string brotli_compressed;  // stored form
};

struct AppConfig {
  // Identity.
  std::string product_name;
  std::string version;
  std::string bundle_identifier;  // also the GApplication id and desktop-entry name
  std::string package_name;
  std::string package_description;

  // Build-time values.
  std::string product_domain;
  std::string web_app_url;
  std::vector<std::string> allowed_domains;
  std::string backend_project_ref;
  std::string backend_url;
  std::string backend_anon_key;
  std::string support_mail_address;
  std::string update_endpoint;
  std::string updater_public_key;
  std::vector<std::string> deep_link_schemes;

  // Permission table.
  std::vector<Capability> capabilities;
  std::vector<Permission> permissions;

  // Embedded assets and the default icon (PNG bytes).
  std::vector<Asset> assets;
  std::string icon_png_32;
  std::string icon_png_128;

  // Timings. The shipped values are fixed; tests shorten them.
  std::chrono::milliseconds poll_interval{30'000};
  std::chrono::milliseconds poll_request_timeout{20'000};
  std::chrono::milliseconds startup_update_delay{15'000};

  // Test-only knobs, never set by the shipped program.
  std::optional<std::string> data_root;        // replaces the XDG base directories
  std::vector<std::string> trusted_tls_hosts;  // hosts whose self-signed certificate is accepted
  std::string trusted_tls_certificate_pem;     // that certificate
  bool single_instance = true;
  // Test-only: the path the updater takes for the running executable, which
  // decides how the copy was installed and where an update goes.
  std::optional<std::string> update_executable_path;
};

// The configuration embedded in the binary at build time.
Result<AppConfig> embedded_config();

// Parses the JSON forms the build embeds (exposed for tests).
Result<AppConfig> parse_config(const std::string& config_json, const std::string& permissions_json,
                               const std::vector<std::string>& capability_jsons);

}  // namespace quorvane

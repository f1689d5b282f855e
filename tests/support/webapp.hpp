#pragma once
// The web app stand-in (tests/fixtures/webapp_standin.py) over HTTPS on
// "localhost" with the committed test certificate, and the configuration
// that makes it the program's web app: its page may then hand its session
// to the program, as the real one does on the product domain.
#include <nlohmann/json.hpp>
#include <string>

#include "support/test_app.hpp"

namespace quorvane::testing {

class WebApp {
 public:
  struct Options {
    int port = 0;                       // 0: a free one
    std::string log;                    // its requests as JSON lines, when given
    std::string project_ref = "local";  // the backend project its page names
    bool report_routes = false;         // the page reports each route it shows
  };
  WebApp() : WebApp(Options{}) {}
  explicit WebApp(const Options& options);

  int port() const { return process_.port(); }
  std::string base() const { return "https://localhost:" + std::to_string(port()); }
  void stop() { process_.stop(); }

  // product_domain, web_app_url, allowed_domains, remote_urls,
  // backend_project_ref, tls_certificate and tls_hosts for make_test_config.
  nlohmann::json overrides() const;

 private:
  Options options_;
  ServerProcess process_;
};

}  // namespace quorvane::testing

#include "window/start_page.hpp"

#include <nlohmann/json.hpp>

namespace quorvane {

namespace {

// A JSON string is a valid script literal; "<" is escaped as well so the
// value can never close the surrounding <script> element.
std::string script_string(const std::string& text) {
  std::string json = nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  std::string out;
  for (char c : json) {
    if (c == '<') {
      out += "\\u003c";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string escape_html(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string render_start_page(const std::string& page_template, const std::string& product_domain,
                              const std::string& web_app_url) {
  std::string page = page_template;
  replace_all(page, "{{PRODUCT_DOMAIN}}", escape_html(product_domain));
  replace_all(page, "{{WEB_APP_URL}}", script_string(web_app_url));
  return page;
}

}  // namespace quorvane

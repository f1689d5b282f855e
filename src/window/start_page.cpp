/*
 * Fills the start page template with the product domain and the web app address.
 */
#include "window/start_page.hpp"

#include "lib/text.hpp"

namespace quorvane {

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text: with from "{{X}}" and to "a{{X}}", "{{X}}{{X}}"
  // becomes "a{{X}}a{{X}}" and the loop ends.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string render_start_page(const std::string& page_template, const std::string& product_domain,
                              const std::string& web_app_url) {
  std::string page = page_template;
  replace_all(page, "{{PRODUCT_DOMAIN}}", escape_html(product_domain));
  replace_all(page, "{{WEB_APP_URL}}", lossy_script_string_literal(web_app_url));
  return page;
}

}  // namespace quorvane

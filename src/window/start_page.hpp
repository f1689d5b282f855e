#pragma once
// The built-in start page is a template; the product's domain and the web
// app's address are written into it when it is built.
#include <string>

namespace quorvane {

// Replaces every occurrence of from in text (never inside what it put in).
void replace_all(std::string& text, const std::string& from, const std::string& to);

// Replaces {{PRODUCT_DOMAIN}} (as HTML text) and {{WEB_APP_URL}} (as a
// script string literal, quotes included) in the template.
std::string render_start_page(const std::string& page_template, const std::string& product_domain,
                              const std::string& web_app_url);

}  // namespace quorvane

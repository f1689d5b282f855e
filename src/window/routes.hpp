#pragma once
// The route table of menu and tray items, and the pure parts of routing the
// web app: the script that asks the page to route, the full-load address,
// and reading incoming addresses (deep links, product web addresses).
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "config/app_config.hpp"

namespace quorvane {

// The product's own deep-link scheme.
inline constexpr std::string_view DEEP_LINK_SCHEME = "quorvane";

struct Route {
  std::string_view item_id;
  std::string_view path;
};

inline constexpr std::array<Route, 14> ROUTES = {{
    {"nav_dashboard", "/dashboard"},
    {"nav_inbox", "/dashboard/messages"},
    {"nav_campaigns", "/dashboard/campaigns"},
    {"nav_contacts", "/dashboard/contacts"},
    {"nav_analytics", "/dashboard/analytics"},
    {"nav_ai_agent", "/dashboard/ai-agent"},
    {"nav_integrations", "/integrations"},
    {"nav_settings", "/dashboard/settings"},
    {"new_campaign", "/dashboard/campaigns?dialog=new"},
    {"help_docs", "/api/docs"},
    {"tray_inbox", "/dashboard/messages"},
    {"tray_campaigns", "/dashboard/campaigns"},
    {"tray_contacts", "/dashboard/contacts"},
    {"tray_analytics", "/dashboard/analytics"},
}};

// The path of a menu or tray item, or nullopt for items that do not route.
std::optional<std::string> route_for(std::string_view item_id);

// The script that routes the page to path: through the bridge's navigate
// when the page has it, else by loading the path on the current origin.
// The path is written as a JSON string literal that is also safe inside a
// script whatever it holds; text that is not valid UTF-8 cannot be encoded
// and routes to "/dashboard" instead.
std::string navigate_script(std::string_view path);

// True for a path of the web app: it begins with exactly one "/" (not "//"
// nor "/\", which a browser reads as another host) and holds no control
// character (the address parser drops tabs and line breaks, which could
// join two slashes). Only such a path is ever handed to the page or loaded.
bool is_web_app_path(std::string_view path);

// True when the window's current address is a page of the product's domain
// (its host ends with the domain; no dot is required before it).
bool shows_product_page(const AppConfig& config, std::string_view current_url);

// The web app's address at path, or nullopt when that is no valid address.
std::optional<std::string> full_load_address(const AppConfig& config, std::string_view path);

// The in-app path an incoming address asks for: https addresses on the
// product's domain or a subdomain give their path and query; deep links give
// "/" + host + path + query ("/dashboard" when all are empty). Anything else
// gives nullopt. Surrounding white space is ignored.
std::optional<std::string> path_for_incoming_address(const AppConfig& config, std::string_view address);

// The quick test a second launch's arguments pass through: the text begins
// with the deep-link scheme word or with the web app's address. Case matters.
bool is_incoming_address(const AppConfig& config, std::string_view arg);

}  // namespace quorvane

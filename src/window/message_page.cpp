/*
 * Builds a one-message HTML page by joining fixed head and style text with the caller's fields, in
 * a fixed order: title, heading, text, button, then the shared script followed by the caller's
 * script.
 */
#include "window/message_page.hpp"

namespace quorvane {

namespace {

// HEAD ends inside an open title element, and STYLE begins by closing it, so the title is inserted
// between the two.
constexpr const char* HEAD = R"HTML(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="color-scheme" content="light dark">
<title>)HTML";

constexpr const char* STYLE = R"HTML(</title>
<style>
:root{color-scheme:light dark;--bg:#ffffff;--fg:#0f172a;--muted:#64748b;--accent:#6366f1}
@media (prefers-color-scheme:dark){:root{--bg:#0b1020;--fg:#f8fafc;--muted:#94a3b8;--accent:#818cf8}}
html,body{height:100%;margin:0}
body{display:flex;align-items:center;justify-content:center;text-align:center;background:var(--bg);color:var(--fg);font-family:system-ui,sans-serif}
main{max-width:360px;padding:24px}
h1{font-size:19px;font-weight:600;margin:0 0 8px}
p{font-size:14px;line-height:1.55;color:var(--muted);margin:0 0 22px}
button{font:inherit;font-size:14px;font-weight:500;color:#fff;background:var(--accent);border:0;border-radius:9px;padding:9px 20px;cursor:pointer}
</style>
</head>
<body>
<main>
)HTML";

}  // namespace

std::string render_message_page(const MessagePage& page) {
  std::string out = HEAD;
  out += page.title_html;
  out += STYLE;
  // The fields are inserted as given, with no escaping here.
  out += "<h1 id=\"heading\">" + page.heading_html + "</h1>\n";
  out += "<p>" + page.text_html + "</p>\n";
  // button_id is used both as the id attribute and in the getElementById call below, so the two
  // always name the same element.
  out += "<button id=\"" + page.button_id + "\" type=\"button\">" + page.button_label + "</button>\n";
  out += "</main>\n<script>\n";
  out += "// A fresh load of this address: reload() would only show this page again.\n";
  // `again` is declared before page.script is appended, so the caller's script can use it.
  out += "const again = () => location.replace(location.href);\n";
  out += "document.getElementById(\"" + page.button_id + "\").addEventListener(\"click\", again);\n";
  out += page.script + "</script>\n</body>\n</html>\n";
  return out;
}

}  // namespace quorvane

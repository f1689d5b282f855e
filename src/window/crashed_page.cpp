#include "window/crashed_page.hpp"

#include "window/start_page.hpp"

namespace quorvane {

namespace {

constexpr const char* PAGE = R"HTML(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="color-scheme" content="light dark">
<title>{{NAME}}</title>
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
<h1 id="heading">{{NAME}} stopped working</h1>
<p>This page closed unexpectedly several times in a row, so it was not loaded again.</p>
<button id="reload" type="button">Reload</button>
</main>
<script>
// A fresh load of this address: reload() would only show this page again.
document.getElementById("reload").addEventListener("click", () => location.replace(location.href));
</script>
</body>
</html>
)HTML";

}  // namespace

std::string render_crashed_page(const std::string& product_name) {
  std::string page = PAGE;
  replace_all(page, "{{NAME}}", escape_html(product_name));
  return page;
}

}  // namespace quorvane

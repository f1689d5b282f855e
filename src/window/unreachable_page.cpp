/*
 * Renders the page shown when a web app host does not answer, using the shared message-page
 * layout.
 */
#include "window/unreachable_page.hpp"

#include "lib/text.hpp"
#include "window/message_page.hpp"

namespace quorvane {

std::string render_unreachable_page(const std::string& product_name, const std::string& product_domain) {
  // The name is escaped once and then used in both the title and the heading.
  const std::string name = escape_html(product_name);
  // The extra script calls `again` when the online event fires and once after 10000 ms; each fresh
  // load runs the page again and schedules the next try.
  return render_message_page({
      .title_html = name,
      .heading_html = "Can't reach " + name,
      .text_html = "You appear to be offline, or " + escape_html(product_domain) +
                   " isn't responding. This page will keep trying automatically.",
      .button_id = "retry",
      .button_label = "Try again",
      .script = "window.addEventListener(\"online\", again);\n"
                "setTimeout(again, 10000);\n",
  });
}

}  // namespace quorvane

/*
 * Builds the crashed page from the shared message page, with the product name escaped once for
 * both title and heading, a fixed text and a Reload button.
 */
#include "window/crashed_page.hpp"

#include "lib/text.hpp"
#include "window/message_page.hpp"

namespace quorvane {

std::string render_crashed_page(const std::string& product_name) {
  const std::string name = escape_html(product_name);
  return render_message_page({
      .title_html = name,
      .heading_html = name + " stopped working",
      .text_html = "This page closed unexpectedly several times in a row, so it was not loaded again.",
      .button_id = "reload",
      .button_label = "Reload",
      .script = "",  // the button is all it does
  });
}

}  // namespace quorvane

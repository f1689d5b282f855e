#pragma once
// The look our own one-message pages share with the start page: a heading,
// a line of text and one button, light or dark as the desktop is.
#include <string>

namespace quorvane {

struct MessagePage {
  // Texts as HTML: the caller escapes what comes from the configuration.
  std::string title_html;
  std::string heading_html;
  std::string text_html;
  // The button loads the address the page stands at afresh.
  std::string button_id;
  std::string button_label;
  // More script, run after the button's; `again()` loads the address afresh.
  std::string script;
};

std::string render_message_page(const MessagePage& page);

}  // namespace quorvane

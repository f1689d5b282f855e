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
  std::string button_id;
  std::string button_label;
  std::string script;  // the page's own script, run after the button exists
};

std::string render_message_page(const MessagePage& page);

}  // namespace quorvane

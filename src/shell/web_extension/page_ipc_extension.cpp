// Loaded by WebKit into every web process of our web context.
//
// It gives the top frame's page the invoke object of page-callable commands
// and carries each call to the UI process as a plain GVariant message, with
// the address of the calling document as this process knows it. That
// address is taken once, when the document's window object is created, and
// travels with the document's own send function: the page's current address
// is no use, since it moves to the target of a navigation as soon as one
// starts and stays there when that navigation ends without a new document
// (an answer of 204, a download), while the old document keeps running.
// Sub-frames never get the object, and neither do documents no permission
// names. The answer comes back as the reply to that message and settles the
// page's promise.
//
// Script messages would do the same, but each one is handed to the UI
// process as a JavaScript value, and WebKit builds a fresh JavaScript
// context there for every message that comes more than a second after the
// last: the page bridge's timed pushes cost more than everything else the
// idle program does.
#include <webkit2/webkit-web-extension.h>

#include <string>
#include <vector>

#include "lib/url_pattern.hpp"
#include "shell/web_extension/ipc_scripts.hpp"

namespace {

using quorvane::shell::CALLERS_VARIANT_TYPE;
using quorvane::shell::INVOKE_MESSAGE;
using quorvane::shell::INVOKE_SETUP_SCRIPT;

WebKitWebExtension* the_extension = nullptr;

// Which documents may call anything at all (see CALLERS_VARIANT_TYPE).
struct Callers {
  std::string local_prefix;  // "<our scheme>:"
  std::vector<std::string> remote_patterns;
};
Callers callers;

bool may_call_something(const char* address) {
  if (address == nullptr || address[0] == '\0') return false;
  const std::string_view text(address);
  if (!callers.local_prefix.empty() && text.starts_with(callers.local_prefix)) return true;
  for (const auto& pattern : callers.remote_patterns) {
    if (quorvane::url_pattern_matches(pattern, text)) return true;
  }
  return false;
}

// What one document's send function carries: its page and its own address.
struct Caller {
  guint64 page_id;
  std::string address;
};

void settle(JSCValue* settle_function, bool ok, const char* text) {
  JSCValue* result = jsc_value_function_call(settle_function, G_TYPE_BOOLEAN, ok ? TRUE : FALSE,
                                             G_TYPE_STRING, text, G_TYPE_NONE);
  if (result != nullptr) g_object_unref(result);
}

// data: the page's settle function, held until the answer arrives.
void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* settle_function = static_cast<JSCValue*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  if (reply == nullptr) {
    settle(settle_function, false, error != nullptr ? error->message : "no answer");
    if (error != nullptr) g_error_free(error);
  } else {
    GVariant* parameters = webkit_user_message_get_parameters(reply);
    if (parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bs)"))) {
      gboolean ok = FALSE;
      const char* text = nullptr;
      g_variant_get(parameters, "(b&s)", &ok, &text);
      settle(settle_function, ok != FALSE, text);
    } else {
      settle(settle_function, false, "malformed answer");
    }
    g_object_unref(reply);
  }
  g_object_unref(settle_function);
}

// send(command, argsJson, settle): called only by the setup script's closure.
void send_call(GPtrArray* arguments, gpointer caller_data) {
  if (arguments->len != 3) return;
  auto* command = static_cast<JSCValue*>(g_ptr_array_index(arguments, 0));
  auto* args = static_cast<JSCValue*>(g_ptr_array_index(arguments, 1));
  auto* settle_function = static_cast<JSCValue*>(g_ptr_array_index(arguments, 2));
  if (!jsc_value_is_function(settle_function)) return;

  const auto* caller = static_cast<const Caller*>(caller_data);
  WebKitWebPage* page = webkit_web_extension_get_page(the_extension, caller->page_id);
  if (page == nullptr || !jsc_value_is_string(command) || !jsc_value_is_string(args)) {
    settle(settle_function, false, "malformed call");
    return;
  }
  gchar* command_text = jsc_value_to_string(command);
  gchar* args_text = jsc_value_to_string(args);
  WebKitUserMessage* message = webkit_user_message_new(
      INVOKE_MESSAGE, g_variant_new("(sss)", command_text, args_text, caller->address.c_str()));
  g_free(command_text);
  g_free(args_text);
  webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, g_object_ref(settle_function));
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  // The document this window object belongs to, as it was loaded.
  const char* address = webkit_frame_get_uri(frame);
  if (!may_call_something(address)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  auto* caller = new Caller{webkit_web_page_get_id(page), address};
  // The function owns the caller and lives as long as the document's closure.
  JSCValue* send = jsc_value_new_function_variadic(
      context, nullptr, G_CALLBACK(send_call), caller,
      [](gpointer data) { delete static_cast<Caller*>(data); }, G_TYPE_NONE);
  JSCValue* setup = jsc_context_evaluate(context, INVOKE_SETUP_SCRIPT, -1);
  if (setup != nullptr && jsc_value_is_function(setup)) {
    JSCValue* done = jsc_value_function_call(setup, JSC_TYPE_VALUE, send, G_TYPE_NONE);
    if (done != nullptr) g_object_unref(done);
  }
  if (setup != nullptr) g_object_unref(setup);
  g_object_unref(send);
  g_object_unref(context);
}

void read_callers(GVariant* data) {
  if (data == nullptr || !g_variant_is_of_type(data, G_VARIANT_TYPE(CALLERS_VARIANT_TYPE))) return;
  const char* scheme = nullptr;
  GVariantIter* patterns = nullptr;
  g_variant_get(data, "(&sas)", &scheme, &patterns);
  if (scheme != nullptr && scheme[0] != '\0') callers.local_prefix = std::string(scheme) + ":";
  const char* pattern = nullptr;
  while (g_variant_iter_next(patterns, "&s", &pattern)) callers.remote_patterns.emplace_back(pattern);
  g_variant_iter_free(patterns);
}

}  // namespace

// Without initialization data no document gets the object.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               GVariant* user_data) {
  the_extension = extension;
  read_callers(user_data);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}

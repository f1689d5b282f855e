// Loaded by WebKit into every web process of our web context.
//
// It gives the top frame's page the invoke object of page-callable commands
// and carries each call to the UI process as a plain GVariant message, with
// the address of the frame as this process knows it (the page cannot change
// what is sent there). Sub-frames never get the object. The answer comes back
// as the reply to that message and settles the page's promise.
//
// Script messages would do the same, but each one is handed to the UI
// process as a JavaScript value, and WebKit builds a fresh JavaScript
// context there for every message that comes more than a second after the
// last: the page bridge's timed pushes cost more than everything else the
// idle program does.
#include <webkit2/webkit-web-extension.h>

#include "shell/web_extension/ipc_scripts.hpp"

namespace {

using quorvane::shell::INVOKE_MESSAGE;
using quorvane::shell::INVOKE_SETUP_SCRIPT;

WebKitWebExtension* the_extension = nullptr;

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
void send_call(GPtrArray* arguments, gpointer page_id_data) {
  if (arguments->len != 3) return;
  auto* command = static_cast<JSCValue*>(g_ptr_array_index(arguments, 0));
  auto* args = static_cast<JSCValue*>(g_ptr_array_index(arguments, 1));
  auto* settle_function = static_cast<JSCValue*>(g_ptr_array_index(arguments, 2));
  if (!jsc_value_is_function(settle_function)) return;

  const auto page_id = static_cast<guint64>(GPOINTER_TO_SIZE(page_id_data));
  WebKitWebPage* page = webkit_web_extension_get_page(the_extension, page_id);
  if (page == nullptr || !jsc_value_is_string(command) || !jsc_value_is_string(args)) {
    settle(settle_function, false, "malformed call");
    return;
  }
  // The address of the page's top frame, the only one with the invoke object.
  const char* frame_uri = webkit_web_page_get_uri(page);
  gchar* command_text = jsc_value_to_string(command);
  gchar* args_text = jsc_value_to_string(args);
  WebKitUserMessage* message = webkit_user_message_new(
      INVOKE_MESSAGE, g_variant_new("(sss)", command_text, args_text, frame_uri != nullptr ? frame_uri : ""));
  g_free(command_text);
  g_free(args_text);
  webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, g_object_ref(settle_function));
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* send = jsc_value_new_function_variadic(
      context, nullptr, G_CALLBACK(send_call),
      GSIZE_TO_POINTER(static_cast<gsize>(webkit_web_page_get_id(page))), nullptr, G_TYPE_NONE);
  JSCValue* setup = jsc_context_evaluate(context, INVOKE_SETUP_SCRIPT, -1);
  if (setup != nullptr && jsc_value_is_function(setup)) {
    JSCValue* done = jsc_value_function_call(setup, JSC_TYPE_VALUE, send, G_TYPE_NONE);
    if (done != nullptr) g_object_unref(done);
  }
  if (setup != nullptr) g_object_unref(setup);
  g_object_unref(send);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  the_extension = extension;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}

#pragma once
// The web-extension room of the shell: the page side of page-callable
// commands, loaded by WebKit into the web process, and the messages it
// exchanges with the UI process.
//
// A page calls window.__QUORVANE_IPC__.invoke(command, args). Our web
// extension (web_extension/page_ipc_extension.cpp) defines that object in the
// TOP frame only, and only in documents whose address may call some command.
// Each call goes to the UI process as a message carrying the address of the
// document that makes it, taken by the web process when that document's
// window object was created: neither the page nor a navigation it starts can
// change it. Cross-origin frames get no object and cannot reach the top
// frame's; the native side checks the address against the permission table
// before any handler runs.
namespace quorvane::shell {

// The UI process's message: (command, args as JSON text, calling document's address).
// Its reply: (ok, the answer as JSON text or the error message).
inline constexpr const char* INVOKE_MESSAGE = "quorvane.invoke";
// The extension's file name (web_extension_dir.hpp says where it is looked for).
inline constexpr const char* WEB_EXTENSION_FILE = "libquorvane-page-ipc.so";

// Handed to every web process as the extension's initialization data: which
// documents get the invoke object, as (our content scheme, the address
// patterns of remote pages that some capability names). The native check
// stays the authority; this only keeps the object away from pages that
// could never use it.
inline constexpr const char* CALLERS_VARIANT_TYPE = "(sas)";

// Evaluated by the extension when the top frame gets a new window object
// (before any script of the page); called with the extension's native
// send(command, argsJson, settle), which the page never sees.
inline constexpr const char* INVOKE_SETUP_SCRIPT = R"JS((function (send) {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__QUORVANE_IPC__')) return;
  function invoke(command, args) {
    return new Promise(function (resolve, reject) {
      var text;
      try {
        text = String(JSON.stringify(args === undefined ? {} : args));
      } catch (error) {
        reject(error);
        return;
      }
      send(String(command), text, function (ok, answer) {
        if (!ok) {
          reject(new Error(String(answer)));
          return;
        }
        var value;
        try { value = JSON.parse(answer); } catch (_) { value = null; }
        resolve(value);
      });
    });
  }
  Object.defineProperty(window, '__QUORVANE_IPC__', {
    value: Object.freeze({ invoke: invoke }), enumerable: false, configurable: false, writable: false });
}))JS";

}  // namespace quorvane::shell

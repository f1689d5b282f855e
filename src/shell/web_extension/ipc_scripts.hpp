#pragma once
// The web-extension room of the shell: the page side of page-callable
// commands, loaded by WebKit into the web process, and the messages it
// exchanges with the UI process.
//
// A page calls window.__QUORVANE_IPC__.invoke(command, args). Our web
// extension (web_extension/page_ipc_extension.cpp) defines that object in the
// TOP frame only and sends each call to the UI process as a message carrying
// the frame's address as the web process knows it, where the page cannot
// fake it. Cross-origin frames get no object and cannot reach the top
// frame's; the native side checks the address against the permission table
// before any handler runs.
namespace quorvane::shell {

// The UI process's message: (command, args as JSON text, page address).
// Its reply: (ok, the answer as JSON text or the error message).
inline constexpr const char* INVOKE_MESSAGE = "quorvane.invoke";
// The extension's file name (web_extension_dir.hpp says where it is looked for).
inline constexpr const char* WEB_EXTENSION_FILE = "libquorvane-page-ipc.so";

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

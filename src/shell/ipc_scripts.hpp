#pragma once
// The page side of page-callable commands.
//
// A page calls window.__QUORVANE_IPC__.invoke(command, args). That object
// only dispatches a DOM event; a relay script living in a private script
// world of the TOP frame picks it up, adds the frame's own address (read in
// its world, where the page cannot fake it) and hands the call to native
// code. Cross-origin frames cannot reach the top document, so they cannot
// reach the relay; the native side checks the address against the
// permission table before any handler runs.
namespace quorvane::shell {

inline constexpr const char* INVOKE_GLOBAL = "__QUORVANE_IPC__";
inline constexpr const char* IPC_WORLD = "quorvane-shell";
inline constexpr const char* IPC_HANDLER = "quorvaneIpc";

// Page world, top frame, document start.
inline constexpr const char* INVOKE_SHIM_SCRIPT = R"JS((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__QUORVANE_IPC__')) return;
  var doc = document;
  var pending = new Map();
  var next = 0;
  doc.addEventListener('__quorvane_ipc_reply', function (event) {
    var message;
    try { message = JSON.parse(event.detail); } catch (_) { return; }
    var entry = message && pending.get(message.id);
    if (!entry) return;
    pending.delete(message.id);
    if (message.ok) entry.resolve(message.value); else entry.reject(new Error(String(message.error)));
  });
  function invoke(command, args) {
    return new Promise(function (resolve, reject) {
      var payload;
      try {
        payload = JSON.stringify({ id: ++next, command: String(command),
                                   args: JSON.stringify(args === undefined ? {} : args) });
      } catch (error) { reject(error); return; }
      pending.set(next, { resolve: resolve, reject: reject });
      doc.dispatchEvent(new CustomEvent('__quorvane_ipc_call', { detail: payload }));
    });
  }
  Object.defineProperty(window, '__QUORVANE_IPC__', {
    value: Object.freeze({ invoke: invoke }), enumerable: false, configurable: false, writable: false });
})();)JS";

// Private world, top frame, document start.
inline constexpr const char* IPC_RELAY_SCRIPT = R"JS((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.quorvaneIpc;
  if (!handler) return;
  var doc = document;
  function reply(message) {
    doc.dispatchEvent(new CustomEvent('__quorvane_ipc_reply', { detail: JSON.stringify(message) }));
  }
  doc.addEventListener('__quorvane_ipc_call', function (event) {
    if (typeof event.detail !== 'string') return;
    var call;
    try { call = JSON.parse(event.detail); } catch (_) { return; }
    if (!call || typeof call.command !== 'string' || typeof call.args !== 'string') return;
    var id = call.id;
    handler.postMessage({ command: call.command, args: call.args, url: String(location.href) }).then(
      function (value) {
        var decoded;
        try { decoded = JSON.parse(value); } catch (_) { decoded = null; }
        reply({ id: id, ok: true, value: decoded });
      },
      function (error) { reply({ id: id, ok: false, error: String((error && error.message) || error) }); });
  });
})();)JS";

}  // namespace quorvane::shell

/*
 * Holds the page's half of the bridge. send gives each call an id, stores its resolve and reject
 * functions in pending and posts the message as JSON text. The native answer comes back through
 * _receive, which finds the call by id, removes it and settles its promise; a message without an
 * id goes to the listeners of its event name. Messages naming another load are dropped first, and
 * an answer without a load is ignored too.
 */
#include "shell/gtk/bridge_script.hpp"

namespace noxar::shell {

std::string_view bridge_script() {
  // The global and channel names are spelled out here and must match kBridgeGlobal, kInvokeChannel
  // and kOpenChannel. The load name is four 32-bit numbers of 8 hex digits, 32 characters, within
  // the 64 that load_of takes; ids start at 1 because the native side treats 0 as none. Each
  // listen call wraps its handler, so one function registered twice gets two entries, removed
  // separately. Events go to a snapshot of the set, so handlers may unlisten while it is being
  // walked.
  static constexpr std::string_view kScript = R"JS((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__NOXAR__')) return;
  const channels = window.webkit.messageHandlers;
  const pending = new Map();
  const listeners = new Map();
  // This page load's name: answers and events of any other load (a page reloaded while its
  // calls ran) are not for this page, whose ids start again at 1.
  const load = Array.from(crypto.getRandomValues(new Uint32Array(4)),
                          function (n) { return n.toString(16).padStart(8, '0'); }).join('');
  let nextId = 1;

  function send(channel, body) {
    return new Promise(function (resolve, reject) {
      const id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        channels[channel].postMessage(JSON.stringify(Object.assign({ load: load, id: id }, body)));
      } catch (e) {
        pending.delete(id);
        reject(String(e && e.message ? e.message : e));
      }
    });
  }

  const bridge = {
    invoke: function (cmd, args) {
      return send('noxar', { cmd: String(cmd), args: args === undefined ? {} : args });
    },
    listen: function (event, handler) {
      const name = String(event);
      let set = listeners.get(name);
      if (!set) listeners.set(name, (set = new Set()));
      const entry = function (e) { handler(e); };
      set.add(entry);
      return function () { set.delete(entry); };
    },
    open: function (url) {
      return send('noxarOpen', { url: String(url) });
    },
  };

  Object.defineProperty(bridge, '_receive', {
    value: function (message) {
      const own = Object.prototype.hasOwnProperty.call(message, 'load');
      if (own && message.load !== load) return;
      if (Object.prototype.hasOwnProperty.call(message, 'id')) {
        if (!own) return;
        const call = pending.get(message.id);
        if (!call) return;
        pending.delete(message.id);
        if (message.ok) call.resolve(message.result);
        else call.reject(message.error);
        return;
      }
      const set = listeners.get(message.event);
      if (!set) return;
      for (const handler of Array.from(set)) {
        try {
          handler({ event: message.event, payload: message.payload });
        } catch (e) {
          console.error(e);
        }
      }
    },
  });

  Object.defineProperty(window, '__NOXAR__', {
    value: Object.freeze(bridge), enumerable: false, writable: false, configurable: false,
  });
})();
)JS";
  return kScript;
}

}  // namespace noxar::shell

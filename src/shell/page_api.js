// The shell's page-side API: command calls and event subscriptions over the
// native message handler. Runs at document start, before any page script.
(function () {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__orvelShell")) return;

  var UNAVAILABLE = "The desktop shell isn't available";
  var UNREADABLE = "The desktop shell sent an unreadable reply";

  // Taken before any page script runs, so a page's own changes to these don't reach messages.
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var PromiseCtor = Promise;

  // event name -> list of { id, handler, active }
  var listeners = Object.create(null);

  function transport() {
    var webkit = window.webkit;
    var handlers = webkit && webkit.messageHandlers;
    var handler = handlers && handlers.orvel;
    return handler && typeof handler.postMessage === "function" ? handler : null;
  }

  function errorText(err) {
    if (typeof err === "string") return err;
    if (err && typeof err.message === "string") return err.message;
    return String(err);
  }

  // Resolves with the envelope's value; rejects with its error text (a plain string).
  function send(message) {
    var handler = transport();
    if (!handler) return PromiseCtor.reject(UNAVAILABLE);
    var reply;
    try {
      reply = handler.postMessage(stringify(message));
    } catch (err) {
      return PromiseCtor.reject(errorText(err));
    }
    return PromiseCtor.resolve(reply).then(function (text) {
      var envelope;
      try {
        envelope = typeof text === "string" ? parse(text) : text;
      } catch (err) {
        throw UNREADABLE;
      }
      if (!envelope || typeof envelope !== "object") throw UNREADABLE;
      if (envelope.ok === true) return envelope.value;
      if (envelope.ok === false) throw typeof envelope.error === "string" ? envelope.error : UNREADABLE;
      throw UNREADABLE;
    }, function (err) {
      throw errorText(err);
    });
  }

  function invoke(cmd, args) {
    return send({ op: "invoke", cmd: cmd, args: args === undefined || args === null ? {} : args });
  }

  function listen(event, handler) {
    if (typeof handler !== "function") {
      return PromiseCtor.reject("The event handler must be a function");
    }
    var name = String(event);
    return send({ op: "listen", event: name }).then(function (id) {
      var entry = { id: id, handler: handler, active: true };
      var list = listeners[name] || (listeners[name] = []);
      list.push(entry);
      return function unlisten() {
        if (!entry.active) return;
        entry.active = false;
        var current = listeners[name];
        var at = current ? current.indexOf(entry) : -1;
        if (at >= 0) current.splice(at, 1);
        // Nothing to do when the native side no longer knows the listener.
        send({ op: "unlisten", event: name, id: id }).then(null, function () {});
      };
    });
  }

  function report(err) {
    if (typeof console !== "undefined" && console && typeof console.error === "function") {
      console.error(err);
    }
  }

  function dispatch(event, payload) {
    var name = String(event);
    var list = listeners[name];
    if (!list) return;
    // A handler may unlisten others while they run: walk a snapshot.
    var entries = list.slice();
    for (var i = 0; i < entries.length; i++) {
      var entry = entries[i];
      if (!entry.active) continue;
      try {
        entry.handler({ event: name, id: entry.id, payload: payload });
      } catch (err) {
        report(err);
      }
    }
  }

  var api = Object.freeze({
    core: Object.freeze({ invoke: invoke }),
    event: Object.freeze({ listen: listen })
  });
  Object.defineProperty(window, "__orvelShell", {
    value: api, writable: false, enumerable: false, configurable: false
  });
  Object.defineProperty(window, "__orvelShellDispatch", {
    value: dispatch, writable: false, enumerable: false, configurable: false
  });
})();

// The shell's page-side API: command calls, event subscriptions and window dragging
// over the native message handler. Runs at document start, before any page script.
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

  // Asks the shell to let the window manager move the window with the pointer that is
  // pressed now; the shell refuses it without a press that is still held.
  function startDragging() {
    return send({ op: "start_dragging" });
  }

  // Loads the window's own page again after the page that says it stopped working.
  function reload() {
    return send({ op: "reload" });
  }

  // Asks the shell to make the window this many points wide, for a window whose width
  // follows its page; the shell keeps it within its limits.
  function fitWidth(width) {
    return send({ op: "fit_width", width: width });
  }

  // WebKitGTK ignores CSS app-region: a primary press on an element marked "drag-region"
  // moves the window, unless it lands on something the user works with there.
  var DRAG_REGION = ".drag-region";
  var NOT_DRAGGING = "button, a, input, textarea, select, label, [contenteditable], " +
    "[role='button'], [role='menu'], [role='menuitem'], .no-drag";

  function onPress(event) {
    if (event.defaultPrevented || event.button !== 0 || event.isPrimary === false) return;
    var target = event.target;
    if (!target || typeof target.closest !== "function") return;
    if (!target.closest(DRAG_REGION) || target.closest(NOT_DRAGGING)) return;
    startDragging().then(null, function () {});
  }

  // Pointer events cover the mouse, the pen and touch; older engines only have the mouse.
  if (typeof document !== "undefined" && document && typeof document.addEventListener === "function") {
    document.addEventListener(typeof PointerEvent === "function" ? "pointerdown" : "mousedown", onPress);
  }

  var api = Object.freeze({
    core: Object.freeze({ invoke: invoke }),
    event: Object.freeze({ listen: listen }),
    window: Object.freeze({ startDragging: startDragging, reload: reload, fitWidth: fitWidth })
  });
  Object.defineProperty(window, "__orvelShell", {
    value: api, writable: false, enumerable: false, configurable: false
  });
  Object.defineProperty(window, "__orvelShellDispatch", {
    value: dispatch, writable: false, enumerable: false, configurable: false
  });
})();

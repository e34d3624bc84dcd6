// The desktop bridge: installs qevDesktop for the app's own pages, on top of
// the shell's page API. Runs on every page load before the page's scripts.
(function () {
  "use strict";
  // Installed once per page: a second run must not replace what pages hold.
  if (typeof window.qevDesktop !== "undefined") return;

  var NOT_READY = "The desktop bridge isn't ready";

  // Looked up on each call: the shell's API is a separate script.
  function call(cmd, args) {
    var shell = window.__orvelShell;
    if (!shell || !shell.core || typeof shell.core.invoke !== "function") {
      return Promise.reject(new Error(NOT_READY));
    }
    return shell.core.invoke(cmd, args === undefined ? {} : args);
  }

  // Returns at once; the shell confirms the subscription later.
  function subscribe(event, callback) {
    var unlisten = null;
    var cancelled = false;
    var shell = window.__orvelShell;
    if (shell && shell.event && typeof shell.event.listen === "function") {
      var pending;
      try {
        pending = shell.event.listen(event, function (message) {
          callback(message ? message.payload : undefined);
        });
      } catch (err) {
        pending = null;
      }
      if (pending && typeof pending.then === "function") {
        pending.then(function (fn) {
          if (typeof fn !== "function") return;
          if (cancelled) fn();
          else unlisten = fn;
        }, function () {
          // A refused subscription stays inert.
        });
      }
    }
    return function () {
      cancelled = true;
      if (unlisten) {
        var fn = unlisten;
        unlisten = null;
        fn();
      }
    };
  }

  window.qevDesktop = {
    platform: "%PLATFORM%",
    version: "%VERSION%",
    connection: {
      get: function () { return call("connection_get", {}); },
      list: function () { return call("connection_list", {}); },
      save: function (p) { return call("connection_save", { profile: p }); },
      use: function (id) { return call("connection_use", { id: id }); },
      remove: function (id) { return call("connection_remove", { id: id }); },
      // Only the address and token: nothing else of the profile leaves the page.
      test: function (p) { return call("connection_test", { url: p.url, token: p.token }); }
    },
    computer: {
      status: function () { return call("computer_status", {}); },
      onStatus: function (cb) { return subscribe("computer:status", cb); },
      setSharing: function (on) { return call("computer_set_sharing", { on: Boolean(on) }); },
      installDriver: function () { return call("computer_install_driver", {}); },
      openPermissions: function (kind) { return call("computer_open_permissions", { kind: kind }); },
      recheck: function () { return call("computer_recheck", {}); },
      setOptions: function (o) { return call("computer_set_options", { options: o }); },
      stopAll: function () { return call("computer_stop_all", {}); }
    },
    voice: {
      status: function () { return call("voice_status", {}); },
      onStatus: function (cb) { return subscribe("voice:status", cb); },
      setEnabled: function (on) { return call("voice_set_enabled", { on: Boolean(on) }); },
      setOptions: function (o) { return call("voice_set_options", { options: o }); }
    },
    app: {
      settings: function () { return call("app_settings", {}); },
      setSettings: function (s) { return call("app_set_settings", { settings: s }); },
      openExternal: function (url) { return call("app_open_external", { url: url }); },
      openChat: function (chatId) { return call("app_open_chat", { chatId: chatId }); },
      hideQuick: function () { return call("app_hide_quick", {}); },
      resizeQuick: function (height) { return call("app_resize_quick", { height: height }); },
      // A file the page saved (an export) could not be written.
      onDownloadFailed: function (cb) { return subscribe("download:failed", cb); }
    },
    terminal: {
      open: function (agent, cols, rows) {
        return call("term_open", { agent: agent, cols: cols, rows: rows });
      },
      write: function (id, data) { return call("term_write", { id: id, data: data }); },
      resize: function (id, cols, rows) {
        return call("term_resize", { id: id, cols: cols, rows: rows });
      },
      close: function (id) { return call("term_close", { id: id }); },
      // The page has taken this many bytes of the terminal's output: the app sends more.
      ack: function (id, bytes) { return call("term_ack", { id: id, bytes: bytes }); },
      onData: function (cb) { return subscribe("term:data", cb); },
      onExit: function (cb) { return subscribe("term:exit", cb); }
    }
  };

  function mark() {
    var root = document.documentElement;
    if (root && root.classList) {
      root.classList.add("is-desktop");
      root.classList.add("is-desktop-%PLATFORM%");
    }
  }

  if (document.readyState !== "loading") {
    mark();
  } else {
    document.addEventListener("DOMContentLoaded", mark);
  }
})();

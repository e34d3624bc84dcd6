// The desktop bridge against a stand-in for the shell's page API.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { fakeShell, makeDocument, makePage, plain, scriptText, settle } from "./helpers.mjs";

const NOT_READY = "The desktop bridge isn't ready";

function pageWithBridge(shellApi, document) {
  const page = makePage(shellApi === undefined ? { document } : { document, __orvelShell: shellApi });
  page.run(scriptText("bridge"));
  return page;
}

function member(desktop, path) {
  const [group, name] = path.split(".");
  return desktop[group][name].bind(desktop[group]);
}

const profile = { id: "p1", name: "Home", url: "https://brain.example", token: "tok", extra: [1] };

// method, arguments, command, argument object the command must receive
const COMMANDS = [
  ["connection.get", [], "connection_get", {}],
  ["connection.list", [], "connection_list", {}],
  ["connection.save", [profile], "connection_save", { profile }],
  ["connection.use", ["p1"], "connection_use", { id: "p1" }],
  ["connection.remove", ["p2"], "connection_remove", { id: "p2" }],
  ["connection.test", [profile], "connection_test", { url: "https://brain.example", token: "tok" }],
  ["computer.status", [], "computer_status", {}],
  ["computer.setSharing", [true], "computer_set_sharing", { on: true }],
  ["computer.installDriver", [], "computer_install_driver", {}],
  ["computer.openPermissions", ["accessibility"], "computer_open_permissions", { kind: "accessibility" }],
  ["computer.recheck", [], "computer_recheck", {}],
  ["computer.setOptions", [{ fps: 2 }], "computer_set_options", { options: { fps: 2 } }],
  ["computer.stopAll", [], "computer_stop_all", {}],
  ["voice.status", [], "voice_status", {}],
  ["voice.setEnabled", [false], "voice_set_enabled", { on: false }],
  ["voice.setOptions", [{ voice: "ash" }], "voice_set_options", { options: { voice: "ash" } }],
  ["app.settings", [], "app_settings", {}],
  ["app.setSettings", [{ theme: "dark" }], "app_set_settings", { settings: { theme: "dark" } }],
  ["app.openExternal", ["https://example.org/a?b=1"], "app_open_external", { url: "https://example.org/a?b=1" }],
  ["app.openChat", ["chat-9"], "app_open_chat", { chatId: "chat-9" }],
  ["app.hideQuick", [], "app_hide_quick", {}],
  ["app.resizeQuick", [212], "app_resize_quick", { height: 212 }],
  ["terminal.open", ["claude", 120, 40], "term_open", { agent: "claude", cols: 120, rows: 40 }],
  ["terminal.write", ["t1", "ls\r"], "term_write", { id: "t1", data: "ls\r" }],
  ["terminal.resize", ["t1", 100, 30], "term_resize", { id: "t1", cols: 100, rows: 30 }],
  ["terminal.close", ["t1"], "term_close", { id: "t1" }],
  ["terminal.ack", ["t1", 16384], "term_ack", { id: "t1", bytes: 16384 }],
];

// method, event it subscribes to
const SUBSCRIPTIONS = [
  ["computer.onStatus", "computer:status"],
  ["voice.onStatus", "voice:status"],
  ["terminal.onData", "term:data"],
  ["terminal.onExit", "term:exit"],
  ["app.onDownloadFailed", "download:failed"],
];

describe("qevDesktop commands", () => {
  it("sends each method's command with its argument object and returns the shell's promise", async () => {
    const shell = fakeShell();
    const { window } = pageWithBridge(shell.api);
    for (const [path, args, cmd, expected] of COMMANDS) {
      const before = shell.invokes.length;
      const result = await member(window.qevDesktop, path)(...args);
      assert.equal(shell.invokes.length, before + 1, path);
      const sent = shell.invokes[before];
      assert.equal(sent.cmd, cmd, path);
      assert.deepEqual(sent.json, plain(expected), path);
      assert.deepEqual(result, { from: cmd }, path);
    }
  });

  it("has exactly the members of the table, with platform and version filled in", () => {
    const { window } = pageWithBridge(fakeShell().api);
    const desktop = window.qevDesktop;
    const expected = {};
    for (const [path] of [...COMMANDS, ...SUBSCRIPTIONS]) {
      const [group, name] = path.split(".");
      (expected[group] ||= []).push(name);
    }
    assert.deepEqual(Object.keys(desktop).sort(), ["app", "computer", "connection", "platform", "terminal", "version", "voice"]);
    for (const [group, names] of Object.entries(expected)) {
      assert.deepEqual(Object.keys(desktop[group]).sort(), names.sort(), group);
      for (const name of names) assert.equal(typeof desktop[group][name], "function", `${group}.${name}`);
    }
    assert.equal(desktop.platform, "linux");
    assert.equal(desktop.version, "1.5.1");
    assert.doesNotMatch(scriptText("bridge"), /%PLATFORM%|%VERSION%/);
  });

  it("passes the shell's rejection through unchanged", async () => {
    const shell = fakeShell({ reply: () => Promise.reject("No such profile") });
    const { window } = pageWithBridge(shell.api);
    await assert.rejects(window.qevDesktop.connection.use("missing"), (err) => err === "No such profile");
  });

  it("hands connection_save the profile object itself and connection_test only its address and token", async () => {
    const shell = fakeShell();
    const { window } = pageWithBridge(shell.api);
    await window.qevDesktop.connection.save(profile);
    assert.equal(shell.invokes[0].args.profile, profile);
    await window.qevDesktop.connection.test({ token: "t", secret: "s", url: "u", id: "x" });
    assert.deepEqual(Object.keys(shell.invokes[1].args), ["url", "token"]);
    await window.qevDesktop.connection.test({ url: "only-url" });
    assert.deepEqual(Object.keys(shell.invokes[2].args), ["url", "token"]);
    assert.equal(shell.invokes[2].args.token, undefined);
  });

  it("sends `on` as a real boolean from any value", async () => {
    const cases = [
      ["x", true], ["false", true], [1, true], [-1, true], [{}, true], [[], true],
      ["", false], [0, false], [NaN, false], [null, false], [undefined, false], [false, false],
    ];
    const shell = fakeShell();
    const { window } = pageWithBridge(shell.api);
    for (const path of ["computer.setSharing", "voice.setEnabled"]) {
      for (const [value, expected] of cases) {
        await member(window.qevDesktop, path)(value);
        const { args } = shell.invokes.at(-1);
        assert.deepEqual(Object.keys(args), ["on"]);
        assert.equal(args.on, expected, `${path}(${String(value)})`);
      }
    }
    // Called with nothing at all.
    await window.qevDesktop.computer.setSharing();
    assert.equal(shell.invokes.at(-1).args.on, false);
  });
});

describe("qevDesktop without the shell's page API", () => {
  const core = () => ({ invoke: () => Promise.resolve("served") });
  const event = () => ({ listen: () => new Promise(() => {}) });
  // label, API object, commands served, subscriptions reach the shell
  const cases = [
    ["no API object", undefined, false, false],
    ["an empty API object", {}, false, false],
    ["a core part without its call", { core: {} }, false, false],
    ["events only", { event: event() }, false, true],
    ["commands only", { core: core() }, true, false],
  ];

  for (const [label, api, served, subscribes] of cases) {
    it(`${label}: commands ${served ? "are served" : "reject as not ready"}`, async () => {
      const { window } = pageWithBridge(api);
      for (const [path, args] of COMMANDS) {
        const promise = member(window.qevDesktop, path)(...args);
        if (served) {
          assert.equal(await promise, "served", path);
        } else {
          await assert.rejects(promise, (err) => {
            assert.equal(Object.prototype.toString.call(err), "[object Error]");
            assert.equal(err.message, NOT_READY);
            return true;
          }, path);
        }
      }
      if (subscribes) return;
      // Subscriptions are inert: an unsubscribe that does nothing harmful.
      for (const [path] of SUBSCRIPTIONS) {
        const unsubscribe = member(window.qevDesktop, path)(() => assert.fail("called"));
        assert.equal(typeof unsubscribe, "function", path);
        unsubscribe();
        unsubscribe();
      }
      await settle();
    });
  }
});

describe("qevDesktop subscriptions", () => {
  it("subscribes each on… method to its event and passes only the payload", async () => {
    const shell = fakeShell();
    const { window } = pageWithBridge(shell.api);
    for (const [path, event] of SUBSCRIPTIONS) {
      const got = [];
      member(window.qevDesktop, path)((payload) => got.push(payload));
      const entry = shell.listens.at(-1);
      assert.equal(entry.event, event, path);
      entry.handler({ event, id: 4, payload: { state: "ready" } });
      entry.handler({ event, id: 4, payload: null });
      assert.deepEqual(got, [{ state: "ready" }, null], path);
    }
  });

  it("removes a subscription cancelled before the shell confirmed it the moment it does", async () => {
    const shell = fakeShell();
    const { window } = pageWithBridge(shell.api);
    const got = [];
    const unsubscribe = window.qevDesktop.computer.onStatus((p) => got.push(p));
    const entry = shell.listens[0];

    unsubscribe();
    await settle();
    assert.equal(entry.unlistenCalls, 0, "nothing to remove yet");

    // The handler does not look at the cancelled flag.
    entry.handler({ event: "computer:status", id: 1, payload: "in between" });
    assert.deepEqual(got, ["in between"]);

    entry.confirm();
    await settle();
    assert.equal(entry.unlistenCalls, 1);
    unsubscribe();
    await settle();
    assert.equal(entry.unlistenCalls, 1, "removed once");
  });

  it("removes a confirmed subscription when unsubscribed, once", async () => {
    const shell = fakeShell();
    const { window } = pageWithBridge(shell.api);
    const unsubscribe = window.qevDesktop.voice.onStatus(() => {});
    const entry = shell.listens[0];
    entry.confirm();
    await settle();
    assert.equal(entry.unlistenCalls, 0);
    unsubscribe();
    unsubscribe();
    assert.equal(entry.unlistenCalls, 1);
  });

  it("stays inert when the shell refuses the subscription", async () => {
    const shell = fakeShell();
    const { window } = pageWithBridge(shell.api);
    const unsubscribe = window.qevDesktop.terminal.onExit(() => {});
    shell.listens[0].refuse("not permitted");
    await settle();
    assert.doesNotThrow(() => unsubscribe());
  });
});

describe("desktop classes on the root element", () => {
  for (const state of ["interactive", "complete"]) {
    it(`are added at once when the document is ${state}`, () => {
      const document = makeDocument(state);
      pageWithBridge(fakeShell().api, document);
      assert.deepEqual([...document.classes].sort(), ["is-desktop", "is-desktop-linux"]);
    });
  }

  it("wait for DOMContentLoaded while the document is loading", () => {
    const document = makeDocument("loading");
    pageWithBridge(fakeShell().api, document);
    assert.equal(document.classes.size, 0);
    document.fire("load");
    assert.equal(document.classes.size, 0);
    document.fire("DOMContentLoaded");
    assert.deepEqual([...document.classes].sort(), ["is-desktop", "is-desktop-linux"]);
  });
});

describe("a page that already has qevDesktop", () => {
  it("keeps the first bridge object when the script runs again", async () => {
    const shell = fakeShell();
    const page = pageWithBridge(shell.api);
    const first = page.window.qevDesktop;
    const firstStatus = first.computer.status;
    page.run(scriptText("bridge"));
    assert.equal(page.window.qevDesktop, first);
    assert.equal(first.computer.status, firstStatus);
  });

  it("does nothing at all when the page defined its own", () => {
    const document = makeDocument("loading");
    const own = { mine: true };
    const page = makePage({ document, qevDesktop: own });
    page.run(scriptText("bridge"));
    assert.equal(page.window.qevDesktop, own);
    assert.deepEqual(Object.keys(own), ["mine"]);
    assert.equal(document.listeners.length, 0);
    assert.equal(document.classes.size, 0);
  });
});

// The shell's page API against a fake native message handler, and the bridge on top of it.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { fakeNative, makeDocument, makePage, plain, scriptText, settle } from "./helpers.mjs";

const UNAVAILABLE = "The desktop shell isn't available";

// A page with the page API over a handler whose replies the test chooses.
function pageReplying(replyFor) {
  const sent = [];
  const handler = {
    postMessage(text) {
      assert.equal(typeof text, "string", "messages travel as JSON text");
      const message = JSON.parse(text);
      sent.push(message);
      return replyFor(message);
    },
  };
  const page = makePage({ webkit: { messageHandlers: { orvel: handler } } });
  page.run(scriptText("page-api"));
  return { ...page, sent, shell: page.window.__orvelShell };
}

const envelope = (value) => Promise.resolve(JSON.stringify(value));

describe("core.invoke", () => {
  it("sends the command and resolves with the envelope's value, falsy values included", async () => {
    const values = [{ sharing: true, name: "Mac" }, null, false, 0, "", [1, "two"]];
    let next = 0;
    const { shell, sent } = pageReplying(() => envelope({ ok: true, value: values[next++] }));
    for (const value of values) {
      assert.deepEqual(plain(await shell.core.invoke("computer_status", { a: 1 })), value);
    }
    assert.deepEqual(sent[0], { op: "invoke", cmd: "computer_status", args: { a: 1 } });
  });

  it("sends an empty argument object when none is given", async () => {
    const { shell, sent } = pageReplying(() => envelope({ ok: true, value: null }));
    await shell.core.invoke("app_settings");
    await shell.core.invoke("app_settings", null);
    assert.deepEqual(sent.map((m) => m.args), [{}, {}]);
  });

  it("rejects with the plain error text", async () => {
    const cases = [
      // what the handler does, the rejection expected
      ["an error envelope", () => envelope({ ok: false, error: "No profile with id x" }), "No profile with id x"],
      ["a failed reply", () => Promise.reject(new Error("handler went away")), "handler went away"],
      ["a throwing handler", () => { throw new Error("cannot post"); }, "cannot post"],
      ["text that is not JSON", () => Promise.resolve("<html>"), "The desktop shell sent an unreadable reply"],
      ["an envelope without ok", () => envelope({ value: 1 }), "The desktop shell sent an unreadable reply"],
    ];
    for (const [label, reply, expected] of cases) {
      const { shell } = pageReplying(reply);
      await assert.rejects(shell.core.invoke("connection_use", { id: "x" }), (err) => {
        assert.equal(err, expected, label);
        return true;
      });
    }
  });

  it("rejects arguments that cannot become JSON without sending anything", async () => {
    const { shell, sent } = pageReplying(() => envelope({ ok: true, value: null }));
    await assert.rejects(shell.core.invoke("term_write", { data: 1n }), (err) => typeof err === "string");
    assert.equal(sent.length, 0);
  });

  it("rejects invoke and listen when the message handler is missing", async () => {
    const cases = [
      ["no webkit object", {}],
      ["no message handlers", { webkit: {} }],
      ["no orvel handler", { webkit: { messageHandlers: {} } }],
      ["a handler without postMessage", { webkit: { messageHandlers: { orvel: {} } } }],
    ];
    for (const [label, globals] of cases) {
      const page = makePage(globals);
      page.run(scriptText("page-api"));
      const shell = page.window.__orvelShell;
      await assert.rejects(shell.core.invoke("app_settings", {}), (err) => err === UNAVAILABLE, label);
      await assert.rejects(shell.event.listen("computer:status", () => {}), (err) => err === UNAVAILABLE, label);
    }
  });
});

describe("event.listen and dispatch", () => {
  it("delivers events to the handler until unlistened", async () => {
    const native = fakeNative();
    const page = makePage({ webkit: { messageHandlers: { orvel: native.handler } } });
    page.run(scriptText("page-api"));
    const shell = page.window.__orvelShell;
    const got = [];
    const unlisten = await shell.event.listen("computer:status", (e) => got.push(plain(e)));
    assert.deepEqual(native.received, [{ op: "listen", event: "computer:status" }]);

    page.run(native.dispatchScript("computer:status", { sharing: true, note: "quote \" and \\ </script>" }));
    page.run(native.dispatchScript("voice:status", { enabled: true }));
    assert.deepEqual(got, [{ event: "computer:status", id: 1, payload: { sharing: true, note: "quote \" and \\ </script>" } }]);

    unlisten();
    unlisten();
    await settle();
    assert.deepEqual(native.received.slice(1), [{ op: "unlisten", event: "computer:status", id: 1 }]);
    assert.equal(native.active.size, 0);
    page.run(native.dispatchScript("computer:status", { sharing: false }));
    assert.equal(got.length, 1);
  });

  it("rejects a refused subscription with the error text and stores nothing", async () => {
    const { shell, run } = pageReplying(() => envelope({ ok: false, error: "Not allowed here" }));
    let called = false;
    await assert.rejects(shell.event.listen("computer:status", () => { called = true; }), (err) => err === "Not allowed here");
    run('window.__orvelShellDispatch("computer:status", 1)');
    assert.equal(called, false);
  });

  it("keeps delivering to the other handlers when one throws, and reports the error", async () => {
    let id = 10;
    const { shell, run, errors } = pageReplying((m) => envelope({ ok: true, value: m.op === "listen" ? id++ : null }));
    const got = [];
    await shell.event.listen("term:data", (e) => got.push(["first", e.id, e.payload]));
    await shell.event.listen("term:data", () => { throw new Error("handler bug"); });
    await shell.event.listen("term:data", (e) => got.push(["third", e.id, e.payload]));
    run('window.__orvelShellDispatch("term:data", "abc")');
    assert.deepEqual(got, [["first", 10, "abc"], ["third", 12, "abc"]]);
    assert.equal(errors.length, 1);
    assert.equal(errors[0].message, "handler bug");
  });

  it("copes with handlers that unlisten during a delivery", async () => {
    let id = 1;
    const { shell, run } = pageReplying((m) => envelope({ ok: true, value: m.op === "listen" ? id++ : null }));
    const got = [];
    let removeFirst;
    let removeThird;
    removeFirst = await shell.event.listen("term:exit", () => { got.push("first"); removeFirst(); });
    await shell.event.listen("term:exit", () => { got.push("second"); removeThird(); });
    removeThird = await shell.event.listen("term:exit", () => got.push("third"));
    await shell.event.listen("term:exit", () => got.push("fourth"));
    run('window.__orvelShellDispatch("term:exit", {})');
    run('window.__orvelShellDispatch("term:exit", {})');
    assert.deepEqual(got, ["first", "second", "fourth", "second", "fourth"]);
  });

  it("does not let the page replace the API or the dispatcher", () => {
    const { window, run } = pageReplying(() => envelope({ ok: true, value: null }));
    const shell = window.__orvelShell;
    const dispatch = window.__orvelShellDispatch;
    assert.throws(() => run('"use strict"; window.__orvelShell = {};'));
    assert.throws(() => run('"use strict"; window.__orvelShell.core.invoke = function () {};'));
    assert.throws(() => run('"use strict"; window.__orvelShell.event = {};'));
    assert.throws(() => run('"use strict"; window.__orvelShellDispatch = function () {};'));
    run("delete window.__orvelShellDispatch");
    assert.equal(window.__orvelShell, shell);
    assert.equal(window.__orvelShellDispatch, dispatch);
    assert.equal(Object.keys(window).includes("__orvelShellDispatch"), false);
    // A second run leaves the first installation in place.
    run(scriptText("page-api"));
    assert.equal(window.__orvelShell, shell);
  });
});

describe("the window operations", () => {
  it("ask the shell to move or reload the window and pass its refusal on as text", async () => {
    const replies = [
      envelope({ ok: true, value: null }), envelope({ ok: false, error: "no press to move the window with" }),
      envelope({ ok: true, value: null }), envelope({ ok: false, error: "window.reload not allowed on window pill" }),
    ];
    const { shell, sent } = pageReplying(() => replies.shift());
    assert.equal(await shell.window.startDragging(), null);
    await assert.rejects(shell.window.startDragging(), (err) => err === "no press to move the window with");
    assert.equal(await shell.window.reload(), null);
    await assert.rejects(shell.window.reload(), (err) => err === "window.reload not allowed on window pill");
    assert.deepEqual(sent, [{ op: "start_dragging" }, { op: "start_dragging" }, { op: "reload" }, { op: "reload" }]);
  });
});

describe("window.fitWidth", () => {
  it("tells the shell the width the page needs and passes a refusal on as text", async () => {
    const refusal = "the window's width does not follow its page";
    const replies = [envelope({ ok: true, value: null }), envelope({ ok: false, error: refusal })];
    const { shell, sent } = pageReplying(() => replies.shift());
    assert.equal(await shell.window.fitWidth(512), null);
    await assert.rejects(shell.window.fitWidth(300), (err) => err === refusal);
    assert.deepEqual(sent, [{ op: "fit_width", width: 512 }, { op: "fit_width", width: 300 }]);
  });
});

describe("the bridge over the page API", () => {
  it("calls commands, subscribes and unsubscribes end to end", async () => {
    const native = fakeNative({
      computer_status: () => ({ sharing: false, driver: "ready" }),
      computer_set_sharing: (args) => ({ sharing: args.on }),
      connection_use: (args) => { throw new Error(`No profile with id ${args.id}`); },
    });
    const document = makeDocument("loading");
    const page = makePage({ document, webkit: { messageHandlers: { orvel: native.handler } } });
    page.run(scriptText("page-api"));
    page.run(scriptText("bridge"));
    const desktop = page.window.qevDesktop;

    assert.deepEqual(plain(await desktop.computer.status()), { sharing: false, driver: "ready" });
    assert.deepEqual(plain(await desktop.computer.setSharing("yes")), { sharing: true });
    assert.deepEqual(native.received[1], { op: "invoke", cmd: "computer_set_sharing", args: { on: true } });
    await assert.rejects(desktop.connection.use("gone"), (err) => err === "No profile with id gone");

    const got = [];
    const unsubscribe = desktop.computer.onStatus((payload) => got.push(plain(payload)));
    await settle();
    const [[id, event]] = native.active;
    assert.equal(event, "computer:status");
    page.run(native.dispatchScript("computer:status", { sharing: true }));
    assert.deepEqual(got, [{ sharing: true }]);

    unsubscribe();
    await settle();
    assert.deepEqual(native.received.at(-1), { op: "unlisten", event: "computer:status", id });
    assert.equal(native.active.size, 0);
    page.run(native.dispatchScript("computer:status", { sharing: false }));
    assert.equal(got.length, 1);

    document.fire("DOMContentLoaded");
    assert.deepEqual([...document.classes].sort(), ["is-desktop", "is-desktop-linux"]);
  });

  it("rejects bridge commands with the shell's text when the message handler is missing", async () => {
    const page = makePage();
    page.run(scriptText("page-api"));
    page.run(scriptText("bridge"));
    await assert.rejects(page.window.qevDesktop.app.settings(), (err) => err === UNAVAILABLE);
    const unsubscribe = page.window.qevDesktop.voice.onStatus(() => {});
    await settle();
    unsubscribe();
  });
});

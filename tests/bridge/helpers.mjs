// Shared pieces of the page-script tests: the scripts as the program embeds
// them, a page-like vm context and controllable fakes of what they talk to.
import { execFileSync } from "node:child_process";
import { fileURLToPath } from "node:url";
import vm from "node:vm";

const PRINT_BRIDGE =
  process.env.PRINT_BRIDGE || fileURLToPath(new URL("../../build/print-bridge", import.meta.url));

const cache = new Map();

// "bridge" or "page-api", exactly as the binary holds it.
export function scriptText(which) {
  if (!cache.has(which)) {
    const args = which === "page-api" ? ["page-api"] : [];
    cache.set(which, execFileSync(PRINT_BRIDGE, args, { encoding: "utf8" }));
  }
  return cache.get(which);
}

// Lets every pending promise reaction (of any realm) run.
export function settle() {
  return new Promise((resolve) => setImmediate(resolve));
}

// Copies a value made in the page's realm into this one, as the native side would see it.
export function plain(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

export function makeDocument(readyState = "complete") {
  const classes = new Set();
  const listeners = [];
  return {
    readyState,
    documentElement: {
      classList: {
        add(...names) { for (const n of names) classes.add(n); },
        contains(name) { return classes.has(name); },
      },
    },
    addEventListener(type, fn) { listeners.push({ type, fn }); },
    classes,
    listeners,
    fire(type) {
      for (const l of listeners.filter((x) => x.type === type)) l.fn({ type });
    },
  };
}

// A page global with `window` pointing to itself; `extra` becomes page globals.
export function makePage(extra = {}) {
  const errors = [];
  const document = extra.document || makeDocument();
  const page = { console: { error: (e) => errors.push(e), log() {} }, ...extra, document };
  page.window = page;
  const context = vm.createContext(page);
  return {
    document,
    errors,
    window: page,
    run(text) { return vm.runInContext(text, context); },
  };
}

// A stand-in for the shell's page API whose subscriptions the test confirms by hand.
export function fakeShell({ reply = (cmd) => Promise.resolve({ from: cmd }), withCore = true, withEvent = true } = {}) {
  const invokes = [];
  const listens = [];
  const api = {};
  if (withCore) {
    api.core = {
      invoke(cmd, args) {
        invokes.push({ cmd, args, json: plain(args) });
        return reply(cmd, args);
      },
    };
  }
  if (withEvent) {
    api.event = {
      listen(event, handler) {
        const entry = { event, handler, unlistenCalls: 0 };
        entry.promise = new Promise((resolve, reject) => {
          entry.confirm = () => {
            resolve(() => { entry.unlistenCalls += 1; });
          };
          entry.refuse = (text) => reject(text);
        });
        listens.push(entry);
        return entry.promise;
      },
    };
  }
  return { api, invokes, listens };
}

// The native end of the message handler: answers with JSON text envelopes.
export function fakeNative(commands = {}) {
  const received = [];
  let nextId = 1;
  const active = new Map();
  const native = {
    received,
    active,
    // How the native side delivers an event: a script evaluated in the page.
    dispatchScript(event, payload) {
      return `window.__orvelShellDispatch && window.__orvelShellDispatch(${JSON.stringify(event)}, ${JSON.stringify(payload)})`;
    },
    handler: {
      postMessage(text) {
        const message = JSON.parse(text);
        received.push(message);
        const ok = (value) => Promise.resolve(JSON.stringify({ ok: true, value }));
        const fail = (error) => Promise.resolve(JSON.stringify({ ok: false, error }));
        switch (message.op) {
          case "invoke": {
            const command = commands[message.cmd];
            if (!command) return fail(`unknown command ${message.cmd}`);
            try {
              return ok(command(message.args));
            } catch (err) {
              return fail(err.message);
            }
          }
          case "listen": {
            const id = nextId++;
            active.set(id, message.event);
            return ok(id);
          }
          case "unlisten":
            active.delete(message.id);
            return ok(null);
          default:
            return fail("unknown operation");
        }
      },
    },
  };
  return native;
}

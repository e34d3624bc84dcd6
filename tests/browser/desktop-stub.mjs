// A stand-in for the desktop bridge (`qevDesktop`) in browser tests: the same object shape
// as the app's bridge script, installed before the page's own scripts. It keeps brain
// profiles like the app (across the reload that switching brains causes), probes a brain
// for real through `connection.test`, records every call, and lets a test emit
// "computer:status" and "voice:status" (or "term:data", "term:exit").
//
//   const stub = await installDesktopStub(context, { profiles: [{ id, name, url, token }], active: id })
//   stub.configure({ profiles: [] })          // afresh from the next page load on
//   await emitDesktop(page, 'computer:status', record)
//   await scriptDesktop(page, 'connection.test', { value: { ok: false, error: 'Nope' } })
//   const calls = await desktopCalls(page)   // [[name, ...args], ...], oldest first
//
// Options: platform ("linux") and version ("1.5.1"), fixed per context; profiles ([]), active (null),
// computerStatus, voiceStatus, appSettings (the records the status calls answer), and
// answers: {"group.method": {value} | {reject: text} (with delay in ms)} overriding
// the stub's own behaviour.
import { appContext } from './helpers.mjs';

// Runs in the page: no references to anything outside this function.
function desktopStub(options) {
  if (window.qevDesktop) return;
  const KEY = '__qevDesktopStub';
  const opts = options || {};
  let state = null;
  const persist = () => {
    try {
      sessionStorage.setItem(KEY, JSON.stringify(state));
    } catch {
      // A page without storage keeps the stub for this load only.
    }
  };
  // The test's set-up, asked once per page: the state saved in this tab carries on (the
  // app reloads the page when it switches brains) unless the test has set up afresh.
  let loading = null;
  const load = () =>
    (loading ||= (async () => {
      const config = await window.__desktopStubConfig();
      const o = config.options || {};
      let saved = null;
      try {
        saved = JSON.parse(sessionStorage.getItem(KEY) || 'null');
      } catch {
        saved = null;
      }
      state =
        saved && saved.generation === config.generation
          ? saved
          : {
              generation: config.generation,
              profiles: (o.profiles || []).map((p) => ({ ...p })),
              active: o.active ?? null,
              calls: [],
              answers: o.answers || {},
              terminals: 0,
              computerStatus: o.computerStatus ?? null,
              voiceStatus: o.voiceStatus ?? null,
              appSettings: o.appSettings ?? null,
            };
      persist();
      return state;
    })());

  const listeners = {}; // event -> Set of callbacks
  const subscribe = (event, cb) => {
    (listeners[event] ||= new Set()).add(cb);
    return () => listeners[event].delete(cb);
  };
  const emit = (event, payload) => {
    for (const cb of [...(listeners[event] || [])]) cb(payload);
  };

  const wait = (ms) => new Promise((r) => setTimeout(r, ms || 0));
  const trim = (url) => String(url).trim().replace(/\/+$/, '');
  const newId = () => Math.random().toString(16).slice(2, 10).padEnd(8, '0');

  // A call: recorded, then the scripted answer if any, else the stub's own behaviour.
  // Failures reject with a plain text, as the app's commands do.
  function command(name, own) {
    return async (...args) => {
      await load();
      state.calls.push([name, ...args.map((a) => (typeof a === 'function' ? '<function>' : a))]);
      persist();
      const scripted = state.answers[name];
      if (scripted) {
        await wait(scripted.delay);
        if (scripted.reject !== undefined) throw scripted.reject;
        return scripted.value ?? null;
      }
      return own ? own(...args) : null;
    };
  }
  // Subscriptions answer at once with their unsubscribe function, as the bridge does.
  function listener(name, event) {
    return (cb) => {
      load().then(() => {
        state.calls.push([name, '<function>']);
        persist();
      });
      return subscribe(event, cb);
    };
  }

  const summary = (p) => ({ id: p.id, name: p.name, url: p.url, active: p.id === state.active });
  const defaultComputer = {
    activity: null,
    askFirst: false,
    computerId: '0123456789abcdef0123456789abcdef',
    driver: { error: null, installed: true, installing: false, path: '/usr/bin/cua-driver', running: true, version: '1.0.0' },
    linkError: null,
    linked: false,
    log: [],
    name: 'Test computer',
    os: opts.platform || 'linux',
    permissions: { accessibility: 'granted', screen: 'granted' },
    shareOnLaunch: false,
    sharing: false,
    stopHotkey: 'Ctrl+Shift+Esc',
  };
  const defaultVoice = {
    available: true,
    enabled: false,
    error: null,
    external: false,
    log: [],
    onLaunch: false,
    repo: null,
    running: false,
    state: 'stopped',
  };

  const computerStatus = () => state.computerStatus ?? defaultComputer;
  const voiceStatus = () => state.voiceStatus ?? defaultVoice;

  window.__desktop = {
    calls: async () => (await load()).calls,
    emit,
    async script(name, answer) {
      await load();
      if (answer == null) delete state.answers[name];
      else state.answers[name] = answer;
      persist();
    },
    profiles: async () => (await load()).profiles,
  };

  const platform = opts.platform || 'linux';
  window.qevDesktop = {
    platform,
    version: opts.version || '1.5.1',
    connection: {
      get: command('connection.get', () => {
        const p = state.profiles.find((x) => x.id === state.active);
        return p ? { id: p.id, name: p.name, url: p.url, token: p.token } : null;
      }),
      list: command('connection.list', () => state.profiles.map(summary)),
      save: command('connection.save', (p) => {
        const url = trim((p && p.url) || '');
        if (!url) throw "That isn't a valid address";
        let host = url;
        try {
          host = new URL(url).host;
        } catch {
          // The address is kept as typed.
        }
        const existing = p.id && state.profiles.find((x) => x.id === p.id);
        const record = { id: existing ? existing.id : newId(), name: p.name || host, url, token: p.token || '' };
        if (existing) Object.assign(existing, record);
        else state.profiles.push(record);
        persist();
        return { id: record.id };
      }),
      // The app makes the profile active and reloads the page.
      use: command('connection.use', (id) => {
        if (!state.profiles.some((x) => x.id === id)) throw 'No such brain';
        state.active = id;
        persist();
        setTimeout(() => location.reload(), 0);
        return null;
      }),
      remove: command('connection.remove', (id) => {
        state.profiles = state.profiles.filter((x) => x.id !== id);
        if (state.active === id) state.active = null;
        persist();
        return null;
      }),
      // A real probe of GET /api/status, with the app's result texts.
      test: command('connection.test', async ({ url, token } = {}) => {
        const origin = trim(url || '');
        let res;
        try {
          res = await fetch(`${origin}/api/status`, { headers: { Authorization: `Bearer ${token}` } });
        } catch (err) {
          return { error: `Couldn't reach it: ${err.message}`, ok: false };
        }
        if (res.status === 401) return { error: 'Wrong access code', ok: false };
        if (!res.ok) return { error: `The brain answered ${res.status} ${res.statusText}`, ok: false };
        return { ok: true, url: origin };
      }),
    },
    computer: {
      status: command('computer.status', computerStatus),
      onStatus: listener('computer.onStatus', 'computer:status'),
      setSharing: command('computer.setSharing'),
      installDriver: command('computer.installDriver'),
      openPermissions: command('computer.openPermissions'),
      recheck: command('computer.recheck'),
      setOptions: command('computer.setOptions'),
      stopAll: command('computer.stopAll'),
    },
    voice: {
      status: command('voice.status', voiceStatus),
      onStatus: listener('voice.onStatus', 'voice:status'),
      setEnabled: command('voice.setEnabled', voiceStatus),
      setOptions: command('voice.setOptions', voiceStatus),
    },
    app: {
      settings: command('app.settings', () => state.appSettings ?? { notifications: true, launchAtLogin: false }),
      setSettings: command('app.setSettings', (s) => {
        state.appSettings = { ...(state.appSettings ?? { notifications: true, launchAtLogin: false }), ...s };
        persist();
        return state.appSettings;
      }),
      openExternal: command('app.openExternal', (url) => {
        if (!/^https?:\/\//.test(String(url))) throw 'Only web links can be opened';
        return null;
      }),
      openChat: command('app.openChat'),
      hideQuick: command('app.hideQuick'),
      resizeQuick: command('app.resizeQuick'),
      onDownloadFailed: listener('app.onDownloadFailed', 'download:failed'),
    },
    terminal: {
      open: command('terminal.open', () => {
        state.terminals += 1;
        persist();
        return `term-${state.terminals}`;
      }),
      write: command('terminal.write'),
      resize: command('terminal.resize'),
      close: command('terminal.close'),
      ack: command('terminal.ack'),
      onData: listener('terminal.onData', 'term:data'),
      onExit: listener('terminal.onExit', 'term:exit'),
    },
  };

  const mark = () => {
    document.documentElement.classList.add('is-desktop', `is-desktop-${platform}`);
  };
  if (document.readyState !== 'loading') mark();
  else document.addEventListener('DOMContentLoaded', mark);
}

// Installs the stub in every page of the context, before the page's scripts. Platform and
// version are fixed for the context; `configure(options)` sets up afresh from the next page
// load on (profiles, answers, records), dropping what earlier loads of the tab kept.
export async function installDesktopStub(context, options = {}) {
  let config = { generation: 1, options };
  await context.exposeBinding('__desktopStubConfig', () => config);
  await context.addInitScript(desktopStub, { platform: options.platform, version: options.version });
  return {
    configure(next = {}) {
      config = { generation: config.generation + 1, options: { ...next } };
    },
  };
}

// An app page (see appContext) not yet signed in, with the stub installed.
export async function desktopPage(browser, options) {
  const app = await appContext(browser, { token: '' });
  await installDesktopStub(app.context, options);
  return app;
}

export const desktopCalls = (page) => page.evaluate(() => window.__desktop.calls());

export const emitDesktop = (page, event, payload) =>
  page.evaluate(([e, p]) => window.__desktop.emit(e, p), [event, payload]);

// answer: {value} | {reject: text} (with delay), or null to go back to the stub's own.
export const scriptDesktop = (page, name, answer) =>
  page.evaluate(([n, a]) => window.__desktop.script(n, a), [name, answer]);

export const desktopProfiles = (page) => page.evaluate(() => window.__desktop.profiles());

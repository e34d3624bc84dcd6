// Test double of the driver's "mcp" mode: an MCP server on stdio built on the
// official SDK, whose behaviour is chosen by a scenario object (see README.md).
//
// The SDK transport does not read process.stdin/stdout directly: stdin is split
// into lines here first (so every message can be recorded byte for byte and
// crashes/raw lines can be triggered on receipt), and the SDK's output goes
// through a hook that can delay, replace or follow a reply with raw lines. Raw
// lines are written straight to stdout, because the SDK refuses to emit
// malformed or duplicate JSON-RPC.
import { appendFileSync } from 'node:fs';
import { PassThrough } from 'node:stream';
import { Server } from '@modelcontextprotocol/sdk/server/index.js';
import { StdioServerTransport } from '@modelcontextprotocol/sdk/server/stdio.js';
import {
  CallToolRequestSchema,
  ErrorCode,
  ListToolsRequestSchema,
  McpError,
} from '@modelcontextprotocol/sdk/types.js';
import { encodePng } from './png.mjs';

const TARGET = {
  type: 'object',
  description: 'where input goes: {kind, display_id, session}',
};
const SCOPE = { type: 'string', description: 'legacy alternative to target: "desktop"' };
const num = { type: 'number' };
const int = { type: 'integer' };
const str = { type: 'string' };
const strList = { type: 'array', items: str };

// name -> [description, properties, required]
const TOOLS = {
  hotkey: ['Press a key combination', { target: TARGET, scope: SCOPE, keys: strList }, ['keys']],
  press_key: ['Press one key', { target: TARGET, scope: SCOPE, key: str }, ['key']],
  move_cursor: ['Move the pointer', { target: TARGET, scope: SCOPE, x: num, y: num }, ['x', 'y']],
  click: ['Click', {
    target: TARGET, scope: SCOPE, x: num, y: num, button: str, count: int, modifier: strList,
  }, ['x', 'y']],
  scroll: ['Scroll', {
    target: TARGET, scope: SCOPE, direction: str, amount: int, x: num, y: num,
  }, ['direction']],
  drag: ['Drag', {
    target: TARGET, scope: SCOPE, from_x: num, from_y: num, to_x: num, to_y: num, modifier: strList,
  }, ['from_x', 'from_y', 'to_x', 'to_y']],
  type_text: ['Type text', { target: TARGET, scope: SCOPE, text: str }, ['text']],
  get_cursor_position: ['Pointer position in screen points', {}, []],
  get_screen_size: ['Screen size in points and its scale factor', {}, []],
  get_desktop_state: ['Screenshot of the desktop', { max_image_dimension: int }, []],
  clipboard_read: ['Read the clipboard', { include_text: { type: 'boolean' } }, []],
  clipboard_write: ['Write text to the clipboard', { text: str }, ['text']],
};
export const TOOL_NAMES = Object.keys(TOOLS);
const INPUT_TOOLS = new Set(['hotkey', 'press_key', 'move_cursor', 'click', 'scroll', 'drag', 'type_text']);

const TYPE_CHECK = {
  number: (v) => typeof v === 'number' && Number.isFinite(v),
  integer: (v) => Number.isInteger(v),
  string: (v) => typeof v === 'string',
  boolean: (v) => typeof v === 'boolean',
  object: (v) => v !== null && typeof v === 'object' && !Array.isArray(v),
  array: (v) => Array.isArray(v), // modifier elements are passed through unchecked by the app
};

function errorResult(text, code) {
  const r = { isError: true, content: text === undefined ? [] : [{ type: 'text', text }] };
  if (code !== undefined) r.structuredContent = { refusal: { code } };
  return r;
}

// Strict mode: a driver that reads arguments the way the Linux driver does.
// The only arguments of the tools that refuse unknown ones:
const STRICT_FIELDS = {
  get_desktop_state: ['session', 'screenshot_out_file'],
  get_cursor_position: ['session'],
  get_screen_size: ['session'],
  clipboard_read: ['session', 'include_text'],
  clipboard_write: ['session', 'text'],
};

function strictError(text, code) {
  return { isError: true, content: [{ type: 'text', text }], structuredContent: { code } };
}

const invalidArguments = (name, detail) => strictError(`${name}: invalid arguments: ${detail}`, 'invalid_arguments');

// The refusal a strict driver gives these arguments, or none.
function strictRefusal(name, args) {
  const allowed = STRICT_FIELDS[name];
  if (allowed) {
    const unknown = Object.keys(args).find((k) => !allowed.includes(k));
    if (unknown !== undefined) {
      return invalidArguments(name, `unknown field \`${unknown}\`, expected one of ${allowed.map((k) => `\`${k}\``).join(', ')}`);
    }
    return null;
  }
  if (!INPUT_TOOLS.has(name)) return null;
  if ('target' in args && 'scope' in args) return invalidArguments(name, 'target and scope cannot be combined');
  if ('target' in args) {
    const t = args.target;
    const keys = t !== null && typeof t === 'object' ? Object.keys(t).sort().join(',') : '';
    if (keys !== 'display_id,kind' || t.kind !== 'desktop') {
      return strictError('desktop target accepts only kind and display_id', 'invalid_action_target');
    }
  }
  if (name === 'scroll') {
    for (const k of ['x', 'y']) if (!(k in args)) return invalidArguments(name, `missing field \`${k}\``);
  }
  if (name === 'hotkey' && !(Array.isArray(args.keys) && args.keys.length >= 2)) {
    return invalidArguments(name, 'hotkey needs at least two keys');
  }
  return null;
}

// The whole display at full size: an image item, then a line of text.
function strictScreenshot(sc) {
  const { width, height, channels } = sc.screenshot;
  return {
    content: [
      { type: 'image', data: sc.screenshot.base64 ?? screenshotPng(width, height, channels), mimeType: 'image/png' },
      { type: 'text', text: `✅ Desktop screenshot ${width}x${height} (screen ${width}x${height})` },
    ],
    structuredContent: {
      platform: 'linux', display: ':0', screenshot_width: width, screenshot_height: height,
      screen_width: width, screen_height: height, scale_factor: sc.screen.scale, screenshot_mime_type: 'image/png',
    },
  };
}

function toBytes(item) {
  if (typeof item === 'string') return Buffer.from(item, 'utf8');
  if (item && typeof item.base64 === 'string') return Buffer.from(item.base64, 'base64');
  return Buffer.from(JSON.stringify(item), 'utf8');
}

function withDefaults(s) {
  const screen = { width: 1280, height: 800, scale: 1, ...(s.screen ?? s.screens?.[0] ?? {}) };
  const shot = {
    width: Math.round(screen.width * screen.scale),
    height: Math.round(screen.height * screen.scale),
    channels: 4,
    ...(s.screenshot ?? {}),
  };
  return {
    name: 'cua-driver',
    version: '0.0.0-fake',
    ...s,
    screen,
    screenshot: shot,
    // null: the pointer is unknown (native Wayland before any move); the clipboard holds no text.
    cursor: s.cursor === null ? null : { x: 0, y: 0, ...(s.cursor ?? {}) },
    clipboard: s.clipboard === undefined ? '' : s.clipboard,
    screens: s.screens ?? [],
    shots: 0,
    delays: s.delays ?? {},
    refuse: s.refuse ?? {},
    raw: (s.raw ?? []).map((r) => (typeof r === 'string' || r?.base64 ? { lines: [r] } : { ...r })),
    stderr: s.stderr ?? [],
  };
}

export async function runMcp(scenario = {}) {
  const sc = withDefaults(scenario);
  const stdout = process.stdout;
  stdout.on('error', () => {}); // reader gone: keep going, ignoreEof/SIGTERM tests rely on it
  const writeLine = (bytes) => stdout.write(Buffer.concat([bytes, Buffer.from('\n')]));

  if (sc.ignoreSigterm) process.on('SIGTERM', () => {});
  for (const line of sc.stderr) process.stderr.write(Buffer.concat([toBytes(line), Buffer.from('\n')]));

  const requests = new Map(); // JSON of id -> {method, tool, id}
  let delayed = 0;
  const matches = (rule, req) =>
    rule.after !== undefined && !rule.fired &&
    ['method', 'tool', 'id'].every((k) => rule.after[k] === undefined || rule.after[k] === req[k]);
  const emitRaw = (rule, req) => {
    rule.fired = true;
    for (const l of rule.lines ?? []) {
      if (typeof l === 'string' || l?.base64) {
        const bytes = toBytes(l);
        writeLine(typeof l === 'string' && req ? Buffer.from(l.replaceAll('{{id}}', JSON.stringify(req.id))) : bytes);
      } else {
        let text = JSON.stringify(l);
        if (req) text = text.replaceAll('"{{id}}"', JSON.stringify(req.id)).replaceAll('{{id}}', JSON.stringify(req.id));
        writeLine(Buffer.from(text));
      }
    }
  };
  for (const rule of sc.raw) if (rule.after === undefined) emitRaw(rule, null);

  // Replies from the SDK pass here: one serialized message per write.
  const sdkOut = {
    write(text) {
      if (stalled) return true;
      let msg;
      try { msg = JSON.parse(text); } catch { stdout.write(text); return true; }
      const req = msg && 'id' in msg ? requests.get(JSON.stringify(msg.id)) : undefined;
      if (!req) { stdout.write(text); return true; }
      requests.delete(JSON.stringify(msg.id));
      const rules = sc.raw.filter((r) => r.mode !== 'before' && matches(r, req));
      const send = () => {
        if (!rules.some((r) => r.mode === 'instead')) stdout.write(text);
        for (const r of rules) emitRaw(r, req);
        if (req.stallAfter) stall();
      };
      const delay = sc.delays[req.tool ?? req.method];
      if (typeof delay === 'number' && delay < 0) return true; // never answer
      if (typeof delay === 'number' && delay > 0) {
        delayed++;
        setTimeout(() => { delayed--; send(); }, delay);
      } else send();
      return true;
    },
    once() {},
  };

  // A driver wedged on a request: it reads nothing more and answers nothing more.
  let stalled = false;
  const stall = () => {
    stalled = true;
    process.stdin.pause();
    process.stdin.removeAllListeners('data');
    process.stdin.removeAllListeners('end');
    setInterval(() => {}, 1 << 30); // nothing else may keep it running
  };

  // Lines from stdin: recorded verbatim, inspected, then handed to the SDK.
  const sdkIn = new PassThrough();
  const onLine = (line) => {
    if (line.length === 0 || stalled) return;
    if (sc.record) appendFileSync(sc.record, Buffer.concat([line, Buffer.from('\n')]));
    let msg = null;
    try { msg = JSON.parse(line.toString('utf8')); } catch { /* the SDK reports it */ }
    if (msg && typeof msg === 'object' && typeof msg.method === 'string') {
      const req = {
        method: msg.method,
        tool: msg.method === 'tools/call' ? msg.params?.name : undefined,
        id: msg.id,
      };
      if (msg.id !== undefined) requests.set(JSON.stringify(msg.id), req);
      for (const r of sc.raw) if (r.mode === 'before' && matches(r, req)) emitRaw(r, req);
      if (sc.crashOn !== undefined && (sc.crashOn === req.tool || sc.crashOn === req.method)) {
        process.exit(sc.crashCode ?? 1);
      }
      if (sc.stallOn !== undefined && (sc.stallOn === req.tool || sc.stallOn === req.method)) return stall();
      if (sc.stallAfter !== undefined && (sc.stallAfter === req.tool || sc.stallAfter === req.method)) req.stallAfter = true;
    }
    sdkIn.write(Buffer.concat([line, Buffer.from('\n')]));
  };
  let pending = Buffer.alloc(0);
  process.stdin.on('data', (chunk) => {
    pending = Buffer.concat([pending, chunk]);
    let nl;
    while (!stalled && (nl = pending.indexOf(0x0a)) >= 0) {
      const line = pending.subarray(0, nl);
      pending = pending.subarray(nl + 1);
      onLine(line);
    }
  });
  process.stdin.on('end', () => {
    onLine(pending);
    pending = Buffer.alloc(0);
    if (sc.ignoreEof) {
      setInterval(() => {}, 1 << 30); // nothing else keeps the loop alive
      return;
    }
    // Answer what was already asked (unless told never to), then leave.
    const neverKeys = new Set(Object.keys(sc.delays).filter((k) => sc.delays[k] < 0));
    const waiting = () => delayed + [...requests.values()].filter((r) => !neverKeys.has(r.tool ?? r.method)).length;
    const giveUp = Date.now() + 5000; // a request the SDK could not parse is never answered
    const poll = () => (waiting() === 0 || Date.now() > giveUp ? process.exit(0) : setTimeout(poll, 10));
    setImmediate(poll);
  });

  const server = new Server({ name: sc.name, version: sc.version }, { capabilities: { tools: {} } });
  const listed = sc.tools ?? TOOL_NAMES;
  server.setRequestHandler(ListToolsRequestSchema, async () => ({
    tools: listed.map((name) => {
      const [description, properties, required] = TOOLS[name] ?? ['', {}, []];
      return { name, description, inputSchema: { type: 'object', properties, required } };
    }),
  }));
  server.setRequestHandler(CallToolRequestSchema, async (request) =>
    callTool(sc, request.params.name, request.params.arguments ?? {}, listed));
  server.onerror = (e) => process.stderr.write(`fake driver: ${e?.message ?? e}\n`);

  await server.connect(new StdioServerTransport(sdkIn, sdkOut));
}

// A display whose resolution changes: each screenshot answered after the first moves to the next
// screen of the list (the last one stays), and the pictures follow its size.
function nextScreen(sc) {
  if (sc.screens.length === 0) return;
  const screen = { scale: 1, ...sc.screens[Math.min(sc.shots++, sc.screens.length - 1)] };
  sc.screen = screen;
  sc.screenshot = {
    ...sc.screenshot,
    width: Math.round(screen.width * screen.scale),
    height: Math.round(screen.height * screen.scale),
  };
}

const pngCache = new Map();
function screenshotPng(w, h, channels) {
  const key = `${w}x${h}x${channels}`;
  if (!pngCache.has(key)) pngCache.set(key, encodePng(w, h, channels).toString('base64'));
  return pngCache.get(key);
}

function payload(sc, obj) {
  const r = { content: [{ type: 'text', text: JSON.stringify(obj) }] };
  if (!sc.textOnly) r.structuredContent = obj;
  return r;
}

function callTool(sc, name, args, listed) {
  if (!listed.includes(name) || !TOOLS[name]) {
    throw new McpError(ErrorCode.InvalidParams, `Unknown tool: ${name}`);
  }
  const refusal = sc.refuse[name];
  if (refusal !== undefined) {
    return typeof refusal === 'string' ? errorResult(refusal, refusal) : errorResult(refusal.text, refusal.code);
  }
  if (sc.strict) {
    const refused = strictRefusal(name, args);
    if (refused) return refused;
    if (name === 'get_desktop_state') {
      nextScreen(sc);
      return strictScreenshot(sc);
    }
  }
  if (INPUT_TOOLS.has(name)) {
    if (sc.legacy && 'target' in args) {
      return errorResult(typeof sc.legacy === 'string' ? sc.legacy : 'Invalid arguments: unknown field "target"');
    }
    if (!('target' in args) && !('scope' in args)) return errorResult(`${name}: missing target`);
  }
  const [, properties, required] = TOOLS[name];
  for (const k of required) if (!(k in args)) return errorResult(`${name}: missing argument ${k}`);
  for (const [k, v] of Object.entries(args)) {
    const p = properties[k];
    if (p && !TYPE_CHECK[p.type](v)) return errorResult(`${name}: argument ${k} must be ${p.type}`);
  }

  switch (name) {
    case 'get_cursor_position': {
      if (sc.cursor === null) return payload(sc, { source: 'synthetic', available: false });
      const { x, y } = sc.cursor;
      return payload(sc, sc.nested ? { position: { x, y } } : { x, y });
    }
    case 'get_screen_size': {
      const { width, height, scale } = sc.screen;
      return payload(sc, sc.nested ? { size: { width, height }, scale } : { width, height, scale_factor: scale });
    }
    case 'get_desktop_state': {
      nextScreen(sc);
      const shot = sc.screenshot;
      let { width, height } = shot;
      const max = args.max_image_dimension ?? 0;
      if (shot.fit && max > 0 && Math.max(width, height) > max) {
        const f = max / Math.max(width, height);
        width = Math.max(1, Math.round(width * f));
        height = Math.max(1, Math.round(height * f));
      }
      const info = { windows: [], screenshot_width: width, screenshot_height: height };
      if (shot.originalWidth !== undefined) info.screenshot_original_width = shot.originalWidth;
      if (shot.originalHeight !== undefined) info.screenshot_original_height = shot.originalHeight;
      const data = shot.base64 ?? screenshotPng(width, height, shot.channels);
      const r = {
        content: [{ type: 'text', text: JSON.stringify(info) }, { type: 'image', data, mimeType: 'image/png' }],
      };
      if (!sc.textOnly) r.structuredContent = info;
      return r;
    }
    case 'clipboard_read':
      if (sc.clipboard === null) {
        return {
          content: [{ type: 'text', text: 'Clipboard read succeeded (1 available type(s); text requested).' }],
          structuredContent: { text: null },
        };
      }
      return payload(sc, { text: sc.clipboard });
    case 'clipboard_write':
      sc.clipboard = args.text;
      return { content: [{ type: 'text', text: 'ok' }] };
    default:
      return { content: [{ type: 'text', text: `${name}: ok` }] };
  }
}

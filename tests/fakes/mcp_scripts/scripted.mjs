#!/usr/bin/env node
// A driver double whose every reply is chosen by the test: the start-up
// behaviour through MCP_FAKE_* variables, each tool call by its tool name.
import fs from 'node:fs';

const env = process.env;
const mode = process.argv[2];
if (mode !== 'mcp') {
  // The version and permission probes.
  if (mode === '--version') process.stdout.write('cua-driver 0.0.1\n');
  else process.stdout.write('Accessibility: granted\nScreen Recording: granted\n');
  process.exit(0);
}

if (env.MCP_FAKE_PIDS) fs.appendFileSync(env.MCP_FAKE_PIDS, `${process.pid}\n`);
const stubborn = env.MCP_FAKE_STUBBORN === '1';
if (stubborn) {
  process.on('SIGTERM', () => {});
  setInterval(() => {}, 1000);
}

const raw = (line) => process.stdout.write(line + '\n');
const reply = (id, result) => raw(JSON.stringify({ jsonrpc: '2.0', id, result }));
const held = [];

function initialize(msg) {
  switch (env.MCP_FAKE_INIT || 'normal') {
    case 'silent':
      return;
    case 'no_server_info':
      return reply(msg.id, { protocolVersion: '2025-06-18', capabilities: {} });
    case 'error':
      return raw(JSON.stringify({ jsonrpc: '2.0', id: msg.id, error: { code: -1, message: 'init refused' } }));
    case 'exit':
      return process.exit(3);
    default:
      return reply(msg.id, { serverInfo: { name: 'fake-driver', version: '9.8' }, capabilities: {} });
  }
}

function toolsList(msg) {
  if (env.MCP_FAKE_TOOLS === 'silent') return;
  const tools = env.MCP_FAKE_TOOLS ? JSON.parse(env.MCP_FAKE_TOOLS) : [{ name: 'click' }, { name: 'screenshot' }];
  reply(msg.id, { tools });
}

function call(msg) {
  const { name, arguments: args = {} } = msg.params;
  switch (name) {
    case 'echo':
      return reply(msg.id, { echoed: args });
    case 'lines': // raw lines, then the reply
      for (const line of args.lines) raw(line.replaceAll('$ID', String(msg.id)));
      return;
    case 'silent':
      return;
    case 'late':
      return setTimeout(() => reply(msg.id, { late: true }), args.delay_ms);
    case 'exit':
      return process.exit(0);
    case 'stderr':
      process.stderr.write(Buffer.from(args.hex, 'hex'));
      return reply(msg.id, { written: true });
    case 'stderr_repeat': // `text` `times` over, then `end`, on standard error
      process.stderr.write(args.text.repeat(args.times) + (args.end ?? ''));
      return reply(msg.id, { written: true });
    case 'stdout_hex': // raw bytes on stdout, then the reply
      process.stdout.write(Buffer.from(args.hex, 'hex'));
      return reply(msg.id, { written: true });
    case 'big':
      return reply(msg.id, { data: 'x'.repeat(args.size) });
    case 'close_stdin': // the driver stops reading but keeps running
      process.stdin.destroy();
      return setImmediate(() => {
        fs.closeSync(0);
        setInterval(() => {}, 1000);
        reply(msg.id, { closed: true });
      });
    case 'hold':
      held.push(msg.id);
      return;
    case 'release': // the held requests, newest first, then this one
      while (held.length) reply(held.pop(), { released: true });
      return reply(msg.id, { released: true });
    default:
      return raw(JSON.stringify({ jsonrpc: '2.0', id: msg.id, error: { code: -32601, message: `no tool ${name}` } }));
  }
}

let buffered = Buffer.alloc(0);
process.stdin.on('data', (chunk) => {
  if (env.MCP_FAKE_RECORD) fs.appendFileSync(env.MCP_FAKE_RECORD, chunk);
  buffered = Buffer.concat([buffered, chunk]);
  for (let nl; (nl = buffered.indexOf(10)) >= 0; ) {
    const line = buffered.subarray(0, nl).toString('utf8');
    buffered = buffered.subarray(nl + 1);
    const msg = JSON.parse(line);
    if (msg.method === 'initialize') initialize(msg);
    else if (msg.method === 'tools/list') toolsList(msg);
    else if (msg.method === 'tools/call') call(msg);
  }
});
process.stdin.on('end', () => {
  if (!stubborn) process.exit(0);
});

// Starts the brain double as a child process; resolves once it listens.
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const SERVER = fileURLToPath(new URL('./server.mjs', import.meta.url));

export async function spawnBrain(args = []) {
  const child = spawn(process.execPath, [SERVER, '--port', '0', ...args], { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    let text = '';
    child.stdout.on('data', (d) => {
      text += d;
      const m = text.match(/listening (\d+)/);
      if (m) resolve(Number(m[1]));
    });
    child.on('exit', (code) => reject(new Error(`brain double ended (${code})`)));
  });
  const origin = `http://127.0.0.1:${port}`;
  // Test control: GET without a body, POST with one.
  const control = async (name, body) => {
    const res = await fetch(`${origin}/__control/${name}`,
      body === undefined ? {} : { method: 'POST', body: JSON.stringify(body) });
    if (!res.ok) throw new Error(`${name}: ${res.status} ${await res.text()}`);
    return res.json();
  };
  const stop = () => {
    child.kill('SIGTERM');
    return new Promise((r) => child.once('exit', r));
  };
  return { child, port, origin, control, stop };
}

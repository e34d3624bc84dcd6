// The test controls of the computer link, under /__control/link/. Each maps onto the
// in-process link object; its errors carry the HTTP status to answer.
import { send } from './core.mjs';
import { answer } from './socket-double.mjs';

export function installLinkControls(brain, link) {
  brain.control('/__control/link/connections', (req, res) =>
    send(res, 200, { connections: link.connections(), attempts: link.attempts() }),
  );
  brain.control('/__control/link/send', answer((body) => link.send(body, body.conn)));
  brain.control(
    '/__control/link/call',
    answer(async (body) => {
      const { reply, ms } = await link.call(body.message, body.timeout_ms ?? 30000, body.conn);
      return { reply, ms };
    }),
  );
  brain.control(
    '/__control/link/ask',
    answer(async (body) => {
      const { reply, ms } = await link.ask(body.question, body.timeout_ms ?? 70000, body.conn);
      return { answer: reply, ms };
    }),
  );
  brain.control('/__control/link/close', answer((body) => link.close(body.code, body.reason, body.conn)));
  brain.control('/__control/link/drop', answer((body) => link.drop(body.conn)));
  brain.control('/__control/link/silent', answer((body) => link.silent(body.on)));
  brain.control('/__control/link/refuse', answer((body) => link.refuse(body)));
}

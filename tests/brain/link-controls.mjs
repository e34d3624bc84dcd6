// The test controls of the computer link, under /__control/link/. Each maps onto the
// in-process link object; its errors carry the HTTP status to answer.
import { answer, installSocketControls } from './socket-double.mjs';

export function installLinkControls(brain, link) {
  installSocketControls(brain, 'link', link);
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
  brain.control('/__control/link/silent', answer((body) => link.silent(body.on)));
}

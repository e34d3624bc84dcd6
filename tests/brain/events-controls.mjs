// The test controls of the events stream, under /__control/events/. Each maps onto the
// in-process events object; its errors carry the HTTP status to answer.
import { send } from './core.mjs';
import { answer } from './socket-double.mjs';

export function installEventsControls(brain, events) {
  brain.control('/__control/events/connections', (req, res) =>
    send(res, 200, { connections: events.connections(), attempts: events.attempts() }),
  );
  brain.control('/__control/events/send', answer((body) => events.send(body, body.conn)));
  // As the brain itself would send it: recorded in its history, "at" filled in when absent.
  brain.control(
    '/__control/events/emit',
    answer(async (body) => {
      const { event } = body;
      if (!event || typeof event !== 'object' || Array.isArray(event) || typeof event.type !== 'string') {
        throw Object.assign(new Error('emit needs an event object with a text type'), { status: 400 });
      }
      return { sent: await events.emit({ ...event, at: event.at ?? brain.now() }) };
    }),
  );
  brain.control('/__control/events/close', answer((body) => events.close(body.code, body.reason, body.conn)));
  brain.control('/__control/events/drop', answer((body) => events.drop(body.conn)));
  brain.control('/__control/events/refuse', answer((body) => events.refuse(body)));
}

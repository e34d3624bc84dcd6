// The test controls of the events stream, under /__control/events/. Each maps onto the
// in-process events object; its errors carry the HTTP status to answer.
import { isObject } from './core.mjs';
import { answer, installSocketControls, ControlError } from './socket-double.mjs';

export function installEventsControls(brain, events) {
  installSocketControls(brain, 'events', events);
  brain.control('/__control/events/silent', answer((body) => events.silent(body.on)));
  // As the brain itself would send it: recorded in its history, "at" filled in when absent.
  brain.control(
    '/__control/events/emit',
    answer(async (body) => {
      const { event } = body;
      if (!isObject(event) || typeof event.type !== 'string') {
        throw new ControlError(400, 'emit needs an event object with a text type');
      }
      return { sent: await events.emit({ ...event, at: event.at ?? brain.now() }) };
    }),
  );
}

// Hands each line a child prints on `stream`, parsed as JSON, to `onRecord`.
export function readJsonLines(stream, onRecord) {
  let buffer = '';
  stream.on('data', (d) => {
    buffer += d;
    let at;
    while ((at = buffer.indexOf('\n')) >= 0) {
      const line = buffer.slice(0, at);
      buffer = buffer.slice(at + 1);
      onRecord(JSON.parse(line));
    }
  });
}

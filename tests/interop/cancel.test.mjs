// The official MCP SDK client cancels a tool call with an AbortSignal (it
// sends notifications/cancelled): the server gives the call up and answers
// the next one at once, and never replies to the cancelled one.

import assert from 'node:assert/strict';
import http from 'node:http';
import {test} from 'node:test';

import {start_session} from './sdk_session.mjs';

// A service that never answers /verify and answers every other path with
// {"ok":true}. `arrived(path)` resolves once a request for `path` has come.
async function start_slow_service() {
  const waiting = new Map();
  const seen = new Set();
  const server = http.createServer((req, res) => {
    req.resume();
    req.on('end', () => {
      seen.add(req.url);
      waiting.get(req.url)?.();
      if (req.url === '/verify') return;  // held until the test ends
      const body = '{"ok":true}';
      res.writeHead(200, {'Content-Type': 'application/json', 'Content-Length': body.length});
      res.end(body);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    arrived: (path) =>
      seen.has(path) ? Promise.resolve() : new Promise((resolve) => waiting.set(path, resolve)),
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(() => resolve());
    }),
  };
}

test('a call cancelled through an AbortSignal frees the server for the next call', async () => {
  const service = await start_slow_service();
  const session = await start_session(service.url);
  try {
    const controller = new AbortController();
    const cancelled = session.client.callTool(
        {name: 'verify', arguments: {}}, undefined, {signal: controller.signal});
    await service.arrived('/verify');
    controller.abort('stopped by the user');
    await assert.rejects(cancelled);

    const cancellation = session.sent.find((m) => m.method === 'notifications/cancelled');
    assert.ok(cancellation, 'the SDK sent notifications/cancelled');
    const call = session.sent.find((m) => m.method === 'tools/call');
    assert.equal(cancellation.params.requestId, call.id);

    // Far below the 30 s the cancelled call could still wait on the service:
    // a server stuck in that call fails this with the SDK's time-out.
    const next = await session.client.callTool(
        {name: 'ask', arguments: {}}, undefined, {timeout: 10_000});
    assert.deepEqual(next.structuredContent, {ok: true});
    assert.equal(next.isError, false);
    // No reply ever came for the cancelled id (the SDK reports one it cannot match).
    assert.deepEqual(session.errors, []);
  } finally {
    await session.close();
    await service.close();
  }
});

// The official MCP SDK client asks for progress (onprogress puts a
// progressToken in the call's _meta) and hears it while the call runs; a
// client whose time-out resets on progress keeps waiting for a slow service,
// and for a call queued behind another.

import assert from 'node:assert/strict';
import http from 'node:http';
import {test} from 'node:test';

import {start_session} from './sdk_session.mjs';

// The SDK's own errors, but for one it raises for a race of its own: it
// handles a notification a microtask after a reply that came in the same
// read, and reports a progress line its call's reply has just retired as
// "for an unknown token" (typescript-sdk issue 2580). The server leaves 20 ms
// between a call's last progress line and its reply, which keeps the two
// apart on any machine that is not badly overloaded; on one that is, the
// error says nothing about the server.
function errors_but_the_sdk_race(errors) {
  return errors.filter((e) => !/progress notification for an unknown token/.test(String(e)));
}

// A service that answers every POST with {"path": ...} after `delay_ms`.
async function start_slow_service(delay_ms) {
  const server = http.createServer((req, res) => {
    req.resume();
    req.on('end', () => {
      const timer = setTimeout(() => {
        const body = JSON.stringify({path: req.url});
        res.writeHead(200, {'Content-Type': 'application/json', 'Content-Length': body.length});
        res.end(body);
      }, delay_ms);
      res.on('close', () => clearTimeout(timer));
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(() => resolve());
    }),
  };
}

test('callTool with onprogress hears where a slow call stands, then its waits, in increasing order', async () => {
  const service = await start_slow_service(2500);
  const session = await start_session(service.url);
  try {
    const heard = [];
    const result = await session.client.callTool(
        {name: 'ask', arguments: {}}, undefined, {onprogress: (p) => heard.push(p)});
    assert.deepEqual(result.structuredContent, {path: '/ask'});
    const messages = heard.map((p) => p.message);
    // The steps of the first quarter second are counted, not reported.
    assert.equal(messages[0], 'request sent, waiting for the service');
    assert.match(messages[1], /^request sent, waiting for the service, \d+ s so far$/);
    assert.match(messages.at(-1), /, \d+ s so far$/);
    for (let i = 1; i < heard.length; ++i) assert.ok(heard[i].progress > heard[i - 1].progress);
    assert.deepEqual(errors_but_the_sdk_race(session.errors), []);
  } finally {
    await session.close();
    await service.close();
  }
});

test('a fast call with onprogress hears nothing and is answered', async () => {
  const service = await start_slow_service(0);
  const session = await start_session(service.url);
  try {
    const heard = [];
    const result = await session.client.callTool(
        {name: 'gaps', arguments: {}}, undefined, {onprogress: (p) => heard.push(p)});
    assert.deepEqual(result.structuredContent, {path: '/gaps'});
    assert.deepEqual(heard, []);
    assert.deepEqual(session.errors, []);
  } finally {
    await session.close();
    await service.close();
  }
});

test('a 5 s time-out that resets on progress outlasts a service that takes 12 s', async () => {
  const service = await start_slow_service(12_000);
  const session = await start_session(service.url);
  try {
    const result = await session.client.callTool(
        {name: 'verify', arguments: {}}, undefined,
        {onprogress: () => {}, timeout: 5000, resetTimeoutOnProgress: true});
    assert.deepEqual(result.structuredContent, {path: '/verify'});
    assert.deepEqual(errors_but_the_sdk_race(session.errors), []);
  } finally {
    await session.close();
    await service.close();
  }
});

test('two calls sent at once, 8 s of service each, both answered under a 10 s time-out that resets on progress', async () => {
  const service = await start_slow_service(8000);
  const session = await start_session(service.url);
  try {
    const options = {onprogress: () => {}, timeout: 10_000, resetTimeoutOnProgress: true};
    const waiting = [];
    const [first, second] = await Promise.all([
      session.client.callTool({name: 'ask', arguments: {}}, undefined, options),
      session.client.callTool({name: 'gaps', arguments: {}}, undefined,
                              {...options, onprogress: (p) => waiting.push(p.message)}),
    ]);
    assert.deepEqual(first.structuredContent, {path: '/ask'});
    assert.deepEqual(second.structuredContent, {path: '/gaps'});
    assert.equal(waiting[0], 'waiting for an earlier call');
    assert.deepEqual(errors_but_the_sdk_race(session.errors), []);
  } finally {
    await session.close();
    await service.close();
  }
});

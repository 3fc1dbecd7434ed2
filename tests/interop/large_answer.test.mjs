// Large answers: a reply carries the answer twice, as pretty text inside a
// JSON string and as structuredContent, so its line is some 2.5 times the
// answer, and the SDK's stdio transport drops any line over 10 MiB unless the
// host raises its maxBufferSize. Slow (megabytes through a sanitizer build).

import assert from 'node:assert/strict';
import {after, before, describe, test} from 'node:test';

import {start_session} from './sdk_session.mjs';
import {sorted, start_fake_service} from './support.mjs';

describe('large answers against the SDK message cap', () => {
  // About `bytes` of compact JSON in records like those a service sends.
  function answer_of_size(bytes) {
    const results = [];
    for (let size = 0, i = 0; size < bytes; ++i) {
      const record =
          {law_id: `L-${i}`, status: 'confirmed', score: 97, citation: `Annex XIII ${i}`};
      size += JSON.stringify(record).length + 1;
      results.push(record);
    }
    return {domain: 'food', results};
  }
  const mib = 1024 * 1024;
  let service;
  let body;

  before(async () => {
    service = await start_fake_service(() => ({status: 200, body}));
  });

  after(async () => {
    await service?.close();
  });

  async function call_with(answer, transport_options) {
    body = JSON.stringify(answer);
    const session = await start_session(service.url, transport_options);
    try {
      const result = await session.client.callTool({name: 'ask', arguments: {attribute: 'x'}});
      return {result, errors: session.errors};
    } catch (error) {
      return {error, errors: session.errors};
    } finally {
      await session.close();
    }
  }

  test('a 3 MiB answer fits under the default cap', async () => {
    const answer = answer_of_size(3 * mib);
    const {result, error} = await call_with(answer);
    assert.equal(error, undefined);
    assert.deepEqual(result.structuredContent, sorted(answer));
  });

  test('a 4.5 MiB answer needs the cap raised', async () => {
    const answer = answer_of_size(4.5 * mib);
    const capped = await call_with(answer);
    assert.ok(capped.error, 'the default cap let an oversized reply through');
    assert.match(String(capped.errors[0]), /exceeded maximum size of 10485760 bytes/);

    const raised = await call_with(answer, {maxBufferSize: 32 * mib});
    assert.equal(raised.error, undefined);
    assert.deepEqual(raised.result.structuredContent, sorted(answer));
  });
});

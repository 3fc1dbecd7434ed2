// Large answers: a reply carries the answer twice, as pretty text inside a
// JSON string and as structuredContent, so its line is some 2.5 times the
// answer, and the SDK's stdio transport drops any line over 10 MiB unless the
// host raises its maxBufferSize. The server leaves structuredContent out of a
// reply that would be longer, so a host with the default buffer still reads
// it. Slow (megabytes through a sanitizer build).

import assert from 'node:assert/strict';
import {after, before, describe, test} from 'node:test';

import {start_session} from './sdk_session.mjs';
import {pretty_text, sorted, start_fake_service} from './support.mjs';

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

  test('a 5 MiB answer comes as its pretty text alone, and the next call works', async () => {
    const answer = answer_of_size(5 * mib);
    body = JSON.stringify(answer);
    const session = await start_session(service.url);
    try {
      const result = await session.client.callTool({name: 'ask', arguments: {attribute: 'x'}});
      assert.equal(result.isError, false);
      assert.equal(result.structuredContent, undefined);
      assert.equal(result.content.length, 1);
      assert.equal(result.content[0].text, pretty_text(answer));

      body = '{"next":true}';
      const next = await session.client.callTool({name: 'ask', arguments: {attribute: 'y'}});
      assert.deepEqual(next.structuredContent, {next: true});
      assert.deepEqual(session.errors, []);
    } finally {
      await session.close();
    }
  });
});

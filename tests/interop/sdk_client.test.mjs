// The official MCP TypeScript SDK client drives the built server over its
// stdio transport, the way an assistant host does, against a loopback
// stand-in for the law-graph service.

import assert from 'node:assert/strict';
import {after, before, describe, test} from 'node:test';

import {start_session} from './sdk_session.mjs';
import {compact_text, golden_tools_list, pretty_text, refused_port, sorted, start_fake_service} from './support.mjs';

const {LATEST_PROTOCOL_VERSION, McpError} = await import('@modelcontextprotocol/sdk/types.js');

// Arguments with their keys out of order: the server must send them sorted.
const tool_calls = [
  {
    name: 'verify',
    arguments: {
      entity: {name: 'whole milk', category: 'dairy'},
      claim: {calcium_mg_per_100g: 120},
    },
    answer: {
      verdict: 'confirmed',
      receipt: {law_id: 'nutrition/calcium-range', signature: 'c2lnbmVkIHJlY2VpcHQ='},
      cited: ['Regulation 1169/2011 — Annex XIII'],
    },
  },
  {
    name: 'ask',
    arguments: {attribute: 'max_takeoff_weight_kg'},
    answer: {
      citations: [{source: 'CS-25.25', statement: 'mtow <= certified_limit'}],
      statements: [],
      attribute: 'max_takeoff_weight_kg',
    },
  },
  {
    name: 'attest',
    arguments: {
      reports: [{n_tested: 1000, law_id: 'L-1', n_passed: 997, customer_signature: 'sig-1'}],
      domain: 'food',
      customer_hash: 'ab12cd',
      verifier_version: '0.3.1',
    },
    answer: {attestation_id: 'att-0001', dq_score: 99, signed: true, signature: 'c2ln'},
  },
  {
    name: 'gaps',
    arguments: {domain: 'cold-chain'},
    answer: {
      domain: 'cold-chain',
      uncovered: ['defrost_cycle_minutes', 'door_open_seconds'],
      count: 2,
      next: null,
      notes: {},
    },
  },
];

describe('the MCP SDK client with a working service', () => {
  let service;
  let session;
  // What the service says to the next request; each test sets it.
  let script = () => ({status: 503, body: 'not scripted'});

  before(async () => {
    service = await start_fake_service((request) => script(request), '/v1/');
    session = await start_session(service.url);
  });

  after(async () => {
    await session?.close();
    await service?.close();
  });

  test('initialize: the SDK offers its newest revision and accepts "2024-11-05"', () => {
    const [initialize, initialized] = session.sent;
    assert.equal(initialize.method, 'initialize');
    assert.equal(initialize.params.protocolVersion, LATEST_PROTOCOL_VERSION);
    assert.notEqual(LATEST_PROTOCOL_VERSION, '2024-11-05');
    assert.equal(initialized.method, 'notifications/initialized');
    assert.deepEqual(session.client.getServerVersion(), {
      name: 'vantelmor-client',
      version: '0.1.0',
    });
    assert.deepEqual(session.client.getServerCapabilities(), {tools: {}});
  });

  test('tools/list passes the SDK schema check and is the catalogue', async () => {
    const listed = await session.client.listTools();
    assert.deepEqual(listed, golden_tools_list());
  });

  test('ping is answered with an empty result', async () => {
    assert.deepEqual(await session.client.ping(), {});
  });

  for (const call of tool_calls) {
    test(`tools/call ${call.name} posts the arguments and returns the answer`, async () => {
      script = () => ({status: 200, body: JSON.stringify(call.answer)});
      const before_count = service.requests.length;
      const result = await session.client.callTool({name: call.name, arguments: call.arguments});

      assert.equal(service.requests.length, before_count + 1, 'one POST per call');
      const request = service.requests.at(-1);
      assert.equal(request.method, 'POST');
      assert.equal(request.path, `/v1/${call.name}`);
      assert.equal(request.headers['content-type'], 'application/json');
      assert.equal(request.headers['user-agent'], 'vantelmor-client/0.1.0');
      assert.equal(request.body, compact_text(call.arguments));

      assert.deepEqual(result, {
        content: [{type: 'text', text: pretty_text(call.answer)}],
        isError: false,
        structuredContent: sorted(call.answer),
      });
    });
  }

  // The SDK rejects a whole tool result whose structuredContent is not an
  // object, so an answer that is not an object comes as text alone.
  const non_objects = [
    {body: '42', text: '42'},
    {body: '["a", 1, null]', text: '[\n  "a",\n  1,\n  null\n]'},
    {body: '"plain \\"quoted\\" text"', text: '"plain \\"quoted\\" text"'},
  ];
  for (const {body, text} of non_objects) {
    test(`an answer ${body} comes back as text without structuredContent`, async () => {
      script = () => ({status: 200, body});
      const result = await session.client.callTool({name: 'ask', arguments: {attribute: 'x'}});
      assert.deepEqual(result, {content: [{type: 'text', text}], isError: false});
    });
  }

  const failures = [
    {
      what: 'status 500',
      reply: {status: 500, body: 'database offline', type: 'text/plain'},
      error_object: (url) => ({
        endpoint: url,
        error: 'upstream unreachable: HTTP 500: database offline',
      }),
    },
    {
      what: 'status 404 with an empty body',
      reply: {status: 404, body: '', type: 'text/plain'},
      error_object: (url) => ({endpoint: url, error: 'upstream unreachable: HTTP 404: '}),
    },
    {
      what: 'a body that is not JSON',
      reply: {status: 200, body: '<html>busy</html>', type: 'text/html'},
      error_object: () => ({
        error: 'upstream JSON parse: expected value at line 1 column 1',
        raw: '<html>busy</html>',
      }),
    },
  ];
  for (const {what, reply, error_object} of failures) {
    test(`${what} comes back as a tool result with isError and the error object`, async () => {
      script = () => reply;
      const result = await session.client.callTool({name: 'gaps', arguments: {domain: 'x'}});
      const expected = error_object(service.url);
      assert.deepEqual(result, {
        content: [{type: 'text', text: pretty_text(expected)}],
        isError: true,
        structuredContent: expected,
      });
    });
  }

  test('an unknown tool name is a JSON-RPC error -32601 and reaches no service', async () => {
    const before_count = service.requests.length;
    for (const name of ['Verify', 'ask ', 'delete']) {
      await assert.rejects(session.client.callTool({name, arguments: {}}), (error) => {
        assert.ok(error instanceof McpError, `not an McpError: ${error}`);
        assert.equal(error.code, -32601);
        assert.equal(error.message, `MCP error -32601: no such tool: ${name}`);
        return true;
      });
    }
    assert.equal(service.requests.length, before_count);
  });

  test('the SDK saw no stray message or protocol error', () => {
    assert.deepEqual(session.errors, []);
  });
});

describe('the MCP SDK client with the service down', () => {
  test('a refused connection is a tool result with isError and the error object', async () => {
    const url = `http://127.0.0.1:${await refused_port()}/`;
    const session = await start_session(url);
    try {
      const result = await session.client.callTool({name: 'ask', arguments: {attribute: 'x'}});
      const expected = {
        endpoint: url,
        error: `upstream unreachable: ${url}ask: Connection Failed: Connect error: ` +
            'Connection refused (os error 111)',
      };
      assert.deepEqual(result, {
        content: [{type: 'text', text: pretty_text(expected)}],
        isError: true,
        structuredContent: expected,
      });
      assert.deepEqual(session.errors, []);
    } finally {
      await session.close();
    }
  });
});

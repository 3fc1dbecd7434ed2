// The official MCP SDK client connected to one server process over the stdio
// transport. Importing this module fails, saying what to run, when the npm
// packages are missing.

import assert from 'node:assert/strict';

import {client_binary, require_packages, sanitizer_report, server_env} from './support.mjs';

require_packages();
const binary = client_binary();
const {Client} = await import('@modelcontextprotocol/sdk/client/index.js');
const {StdioClientTransport} = await import('@modelcontextprotocol/sdk/client/stdio.js');

// Starts the server with VANTELMOR_URL set to `url` and connects a client
// (initialize, then notifications/initialized). `sent` records every message
// the client wrote, `errors` every error the SDK reported outside a request
// (a reply it could not match or parse, a broken stream). `transport_options`
// go to the SDK's StdioClientTransport (maxBufferSize, say).
export async function start_session(url, transport_options = {}) {
  const transport = new StdioClientTransport({
    command: binary,
    args: [],
    env: server_env(url),
    stderr: 'pipe',
    ...transport_options,
  });
  let stderr = '';
  transport.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const sent = [];
  const send = transport.send.bind(transport);
  transport.send = (message, options) => {
    sent.push(message);
    return send(message, options);
  };
  const errors = [];
  const client = new Client({name: 'vantelmor-interop-test', version: '1.0.0'});
  client.onerror = (error) => errors.push(error);
  await client.connect(transport);
  return {
    client,
    sent,
    errors,
    // Ends the server by closing its input; fails if a sanitizer reported
    // anything on its standard error.
    async close() {
      await client.close();
      assert.equal(sanitizer_report(stderr), null, 'the server reported a sanitizer error');
    },
  };
}

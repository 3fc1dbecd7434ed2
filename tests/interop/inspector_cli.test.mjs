// Smoke test with the MCP Inspector's command-line mode: it starts the built
// server itself, lists the tools and calls one against a loopback stand-in for
// the law-graph service, and prints each result as JSON.

import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import {join} from 'node:path';
import {after, before, describe, test} from 'node:test';

import {client_binary, interop_dir, pretty_text, require_packages, server_env, start_fake_service} from './support.mjs';

require_packages();
const binary = client_binary();
const inspector_build =
    join(interop_dir, 'node_modules', '@modelcontextprotocol', 'inspector-cli', 'build');
const inspector = join(inspector_build, 'cli.js');

// Runs the Inspector once; resolves to {status, stdout, stderr}. Asynchronous,
// so that the stand-in service in this process can answer meanwhile.
function run_inspector(url, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [inspector, '--cli', binary, ...args], {
      // The Inspector looks for its own package.json by a path relative to the
      // working directory, then imports it relative to its module: the two
      // agree only when it runs from its own build directory.
      cwd: inspector_build,
      env: server_env(url),
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (chunk) => {
      stdout += chunk;
    });
    child.stderr.on('data', (chunk) => {
      stderr += chunk;
    });
    child.on('error', reject);
    child.on('close', (status) => resolve({status, stdout, stderr}));
  });
}

function parse_output(run) {
  assert.equal(run.status, 0, `the Inspector failed:\n${run.stderr}`);
  try {
    return JSON.parse(run.stdout);
  } catch {
    assert.fail(`the Inspector printed no JSON:\n${run.stdout}\n${run.stderr}`);
  }
}

describe('the MCP Inspector CLI', () => {
  const answer = {citations: [{source: 'CS-25.25', statement: 'mtow <= certified_limit'}]};
  let service;

  before(async () => {
    service = await start_fake_service(() => ({status: 200, body: JSON.stringify(answer)}));
  });

  after(async () => {
    await service?.close();
  });

  test('lists the four tools', async () => {
    const listed = parse_output(await run_inspector(service.url, ['--method', 'tools/list']));
    assert.deepEqual(listed.tools.map((tool) => tool.name), ['verify', 'ask', 'attest', 'gaps']);
    assert.equal(service.requests.length, 0);
  });

  test('calls ask against the service', async () => {
    const result = parse_output(await run_inspector(service.url, [
      '--method',
      'tools/call',
      '--tool-name',
      'ask',
      '--tool-arg',
      'attribute=mtow',
    ]));
    assert.equal(service.requests.length, 1);
    assert.equal(service.requests[0].path, '/ask');
    assert.equal(service.requests[0].body, '{"attribute":"mtow"}');
    assert.deepEqual(result, {
      content: [{type: 'text', text: pretty_text(answer)}],
      isError: false,
      structuredContent: answer,
    });
  });
});

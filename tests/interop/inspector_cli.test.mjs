// Smoke test with the MCP Inspector's command-line mode: it starts the built
// server itself, lists the tools, and calls one against a loopback stand-in for
// the law-graph service with the server configured by an mcpServers entry, as
// a host's configuration file holds it; it prints each result as JSON.

import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import {mkdtempSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {after, before, describe, test} from 'node:test';

import {client_binary, golden_tools_list, interop_dir, pretty_text, require_packages, server_env, start_fake_service} from './support.mjs';

require_packages();
const binary = client_binary();
const inspector_build =
    join(interop_dir, 'node_modules', '@modelcontextprotocol', 'inspector-cli', 'build');
const inspector = join(inspector_build, 'cli.js');

// Runs the Inspector once with `args` after --cli, in the environment `env`;
// resolves to {status, stdout, stderr}. Asynchronous, so that the stand-in
// service in this process can answer meanwhile.
function run_inspector(env, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [inspector, '--cli', ...args], {
      // The Inspector looks for its own package.json by a path relative to the
      // working directory, then imports it relative to its module: the two
      // agree only when it runs from its own build directory.
      cwd: inspector_build,
      env,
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
  let scratch;

  before(async () => {
    service = await start_fake_service(() => ({status: 200, body: JSON.stringify(answer)}));
    scratch = mkdtempSync(join(tmpdir(), 'vantelmor-inspector-'));
  });

  after(async () => {
    await service?.close();
    if (scratch) rmSync(scratch, {recursive: true, force: true});
  });

  test('lists the four tools', async () => {
    const listed = parse_output(
        await run_inspector(server_env(service.url), [binary, '--method', 'tools/list']));
    assert.deepEqual(
        listed.tools.map((tool) => tool.name), golden_tools_list().tools.map((tool) => tool.name));
    assert.equal(service.requests.length, 0);
  });

  // The host entry the README shows; VANTELMOR_URL comes from it alone.
  test('calls ask through an mcpServers entry', async () => {
    const config = join(scratch, 'mcp.json');
    const entry = {command: binary, args: [], env: {VANTELMOR_URL: service.url}};
    writeFileSync(config, JSON.stringify({mcpServers: {vantelmor: entry}}));
    const env = {...process.env};
    delete env.VANTELMOR_URL;
    const args = ['--config', config, '--server', 'vantelmor', '--method', 'tools/call'];
    args.push('--tool-name', 'ask', '--tool-arg', 'attribute=mtow');
    const result = parse_output(await run_inspector(env, args));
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

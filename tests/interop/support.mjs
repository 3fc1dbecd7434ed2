// Shared pieces of the interop tests: where the binary and the npm packages
// are, a scripted loopback stand-in for the law-graph service, and the two
// JSON text forms the server writes, rebuilt here to compare against.
//
// This module imports nothing from node_modules, so a missing package tree is
// reported by require_packages() in plain words instead of as a module
// resolution error.

import {existsSync, readFileSync} from 'node:fs';
import http from 'node:http';
import {dirname, join} from 'node:path';
import {fileURLToPath} from 'node:url';

export const interop_dir = dirname(fileURLToPath(import.meta.url));
export const source_dir = join(interop_dir, '..', '..');

// The server under test: ctest passes its path in VANTELMOR_CLIENT_BINARY.
// The tools/list answer the tests hold the server to (written by
// scripts/update-tools-golden.sh).
export function golden_tools_list() {
  return JSON.parse(readFileSync(join(source_dir, 'tests', 'data', 'tools_list.golden.json'), 'utf8'));
}

export function client_binary() {
  const path = process.env.VANTELMOR_CLIENT_BINARY;
  if (!path) {
    throw new Error('VANTELMOR_CLIENT_BINARY is not set; run these tests through ctest');
  }
  if (!existsSync(path)) {
    throw new Error(`VANTELMOR_CLIENT_BINARY names no file: ${path}; build vantelmor-client first`);
  }
  return path;
}

// These tests are part of the test command, never optional: without the npm
// packages they fail, with the command that installs them.
export function require_packages() {
  const modules = join(interop_dir, 'node_modules', '@modelcontextprotocol');
  for (const name of ['sdk', 'inspector-cli']) {
    if (!existsSync(join(modules, name, 'package.json'))) {
      const where = join(interop_dir, 'node_modules');
      throw new Error(
          `the npm package @modelcontextprotocol/${name} is missing from ${where}; ` +
          'run "npm ci" there (scripts/test.sh does so when node_modules is missing)');
    }
  }
}

// The environment for a server child: ours (so sanitizer options set by the
// test command reach it) with VANTELMOR_URL pointing at `url`.
export function server_env(url) {
  return {...process.env, VANTELMOR_URL: url};
}

// A copy of `value` whose object keys are in ascending order, as the server
// writes them.
export function sorted(value) {
  if (Array.isArray(value)) return value.map(sorted);
  if (value !== null && typeof value === 'object') {
    return Object.fromEntries(Object.keys(value).sort().map((key) => [key, sorted(value[key])]));
  }
  return value;
}

// The server's single-line form, for values without floats.
export function compact_text(value) {
  return JSON.stringify(sorted(value));
}

// The server's indented form (two spaces a level, ": " after keys, "{}" and
// "[]" for empty containers), for values without floats that are whole.
export function pretty_text(value) {
  return JSON.stringify(sorted(value), null, 2);
}

// A stand-in for the law-graph service on 127.0.0.1. `answer(request)`
// returns {status, body} for each recorded request {method, path, headers,
// body}; the base URL handed out ends in `prefix`.
export async function start_fake_service(answer, prefix = '/') {
  const requests = [];
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => {
      const request = {
        method: req.method,
        path: req.url,
        headers: req.headers,
        body: Buffer.concat(chunks).toString('utf8'),
      };
      requests.push(request);
      const {status = 200, body = '', type = 'application/json'} = answer(request);
      res.writeHead(status, {'Content-Type': type, 'Content-Length': Buffer.byteLength(body)});
      res.end(body);
    });
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const {port} = server.address();
  return {
    url: `http://127.0.0.1:${port}${prefix}`,
    requests,
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(() => resolve());
    }),
  };
}

// A loopback port that refuses connections: bound once, then released.
export async function refused_port() {
  const server = http.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const {port} = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// Fails when a sanitizer reported anything on the server's standard error.
export function sanitizer_report(stderr_text) {
  const found = /(ERROR: \w+Sanitizer|runtime error:|WARNING: \w+Sanitizer)/.exec(stderr_text);
  return found ? stderr_text : null;
}

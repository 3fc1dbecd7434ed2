// The npm packages of the portable binary, installed the way a user installs
// them: `vantelmor-client` (a launcher, with one package per platform as an
// optional dependency) and this machine's platform package, published to a
// private registry on 127.0.0.1 (verdaccio, with no uplink, so nothing can
// come from anywhere else), then fetched from there by `npx -y` in an MCP host
// entry driven by the SDK client, and by `npm install -g` into a user prefix,
// and uninstalled again.
// Every npm run that fetches has a fresh empty HOME and cache, and learns the
// registry from its environment alone.
//
// ctest passes the portable build directory (VANTELMOR_PORTABLE_BUILD) and
// cmake (VANTELMOR_CMAKE); the portable_binary test builds that directory first.

import assert from 'node:assert/strict';
import {execFile, spawn} from 'node:child_process';
import {existsSync, readFileSync, statSync} from 'node:fs';
import {mkdir, mkdtemp, rm, writeFile} from 'node:fs/promises';
import {tmpdir} from 'node:os';
import {dirname, join} from 'node:path';
import {after, before, describe, test} from 'node:test';
import {fileURLToPath} from 'node:url';
import {promisify} from 'node:util';

import {
  golden_tools_list,
  pretty_text,
  refused_port,
  start_fake_service,
} from '../interop/support.mjs';

const run = promisify(execFile);
// What the stand-in service answers to every call.
const gaps_answer = {domain: 'aviation', uncovered: ['cabin_altitude_ft']};
const npm_dir = dirname(fileURLToPath(import.meta.url));

for (const name of ['verdaccio', '@modelcontextprotocol/sdk']) {
  if (!existsSync(join(npm_dir, 'node_modules', name, 'package.json'))) {
    throw new Error(`the npm package ${name} is missing from ${join(npm_dir, 'node_modules')}; ` +
                    'run "npm ci" there (scripts/install-deps.sh test does)');
  }
}
const build_dir = process.env.VANTELMOR_PORTABLE_BUILD;
if (!build_dir) throw new Error('VANTELMOR_PORTABLE_BUILD is not set; run this test through ctest');
const cmake = process.env.VANTELMOR_CMAKE || 'cmake';

// The platform package npm must pick on this machine.
const platform_package = `vantelmor-client-linux-${process.arch}`;

const {Client} = await import('@modelcontextprotocol/sdk/client/index.js');
const {StdioClientTransport} = await import('@modelcontextprotocol/sdk/client/stdio.js');

// Our environment without anything that would point npm elsewhere: npm
// settings a caller may have (npm_config_*, say when run under `npm test`)
// and proxies, which could take even a loopback request away.
function clean_env() {
  const env = {};
  for (const [key, value] of Object.entries(process.env)) {
    if (/^npm_/i.test(key) || /_proxy$/i.test(key)) continue;
    env[key] = value;
  }
  return env;
}

// A loopback registry in `dir`: its storage, its users and its
// configuration, which has no uplink and lets a signed-in user publish.
async function start_registry(dir) {
  const port = await refused_port();
  const config = join(dir, 'config.yaml');
  await writeFile(config, [
    `storage: ${join(dir, 'storage')}`,
    'auth:',
    '  htpasswd:',
    `    file: ${join(dir, 'htpasswd')}`,
    'uplinks: {}',
    'packages:',
    "  '**':",
    '    access: $all',
    '    publish: $authenticated',
    'web:',
    '  enable: false',
    'max_body_size: 50mb',
    'log: {type: stdout, format: pretty, level: warn}',
    '',
  ].join('\n'));
  const child = spawn(
      process.execPath,
      [join(npm_dir, 'node_modules', 'verdaccio', 'bin', 'verdaccio'), '--config', config,
       '--listen', `127.0.0.1:${port}`],
      {env: clean_env(), stdio: ['ignore', 'pipe', 'pipe']});
  let output = '';
  child.stdout.on('data', (chunk) => output += chunk);
  child.stderr.on('data', (chunk) => output += chunk);
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const url = `http://127.0.0.1:${port}/`;
  const registry = {
    url,
    output: () => output,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      await exited;
    },
  };
  for (const started = Date.now(); Date.now() - started < 60000;) {
    if (child.exitCode !== null) break;
    try {
      if ((await fetch(`${url}-/ping`)).ok) return registry;
    } catch {
      // Not listening yet.
    }
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  await registry.stop();
  throw new Error(`the registry did not start on ${url}:\n${output}`);
}

describe('the npm package from a loopback registry', () => {
  let scratch;
  let registry;
  let service;
  let version;
  // What npm needs to fetch from the registry and nothing else: an empty
  // HOME and cache, no global configuration, the registry's address.
  let npm_env;

  before(async () => {
    await run(cmake, ['--build', build_dir, '--target', 'npm_package'], {maxBuffer: 1 << 24});
    version = JSON.parse(
                  readFileSync(join(build_dir, 'npm', 'vantelmor-client', 'package.json'), 'utf8'))
                  .version;
    const tarballs = [
      join(build_dir, `vantelmor-client-${version}.tgz`),
      join(build_dir, `${platform_package}-${version}.tgz`),
    ];

    scratch = await mkdtemp(join(tmpdir(), 'vantelmor-npm-'));
    await mkdir(join(scratch, 'registry'));
    registry = await start_registry(join(scratch, 'registry'));

    // A throwaway user signs up and publishes with the token it gets back.
    const signup = await fetch(`${registry.url}-/user/org.couchdb.user:publisher`, {
      method: 'PUT',
      headers: {'content-type': 'application/json'},
      body: JSON.stringify({name: 'publisher', password: 'throwaway-password'}),
    });
    assert.equal(signup.status, 201, await signup.clone().text());
    const {token} = await signup.json();
    const host = registry.url.replace(/^http:/, '');
    await writeFile(join(scratch, 'publisher.npmrc'), `${host}:_authToken=${token}\n`);
    await writeFile(join(scratch, 'empty.npmrc'), '');
    const base_env = (home) => ({
      HOME: home,
      npm_config_cache: join(home, '.npm-cache'),
      npm_config_globalconfig: join(scratch, 'empty.npmrc'),
      npm_config_registry: registry.url,
      npm_config_update_notifier: 'false',
      npm_config_audit: 'false',
      npm_config_fund: 'false',
    });
    await mkdir(join(scratch, 'publisher-home'));
    // This machine's platform package only: the other is made by another
    // build, and npm passes over an optional dependency it cannot fetch.
    for (const tarball of tarballs) {
      await run('npm', ['publish', tarball], {
        env: {
          ...clean_env(),
          ...base_env(join(scratch, 'publisher-home')),
          npm_config_userconfig: join(scratch, 'publisher.npmrc'),
        },
      });
    }

    await mkdir(join(scratch, 'home'));
    npm_env = base_env(join(scratch, 'home'));
    const answer = () => ({status: 200, body: JSON.stringify(gaps_answer)});
    service = await start_fake_service(answer, '/v1/');
  });

  after(async () => {
    await service?.close();
    await registry?.stop();
    if (scratch) await rm(scratch, {recursive: true, force: true});
  });

  test('an npx host entry runs it: initialize, tools/list and a tool call', async () => {
    // The entry a user puts under mcpServers, with the registry and the empty
    // HOME added to its env.
    const entry = {
      command: 'npx',
      args: ['-y', 'vantelmor-client'],
      env: {VANTELMOR_URL: service.url, ...npm_env},
    };
    const transport = new StdioClientTransport({...entry, stderr: 'pipe'});
    let stderr = '';
    transport.stderr.on('data', (chunk) => stderr += chunk);
    const client = new Client({name: 'vantelmor-npm-test', version: '1.0.0'});
    try {
      await client.connect(transport);
      assert.deepEqual(client.getServerVersion(), {name: 'vantelmor-client', version});
      assert.deepEqual(await client.listTools(), golden_tools_list());
      const result = await client.callTool({name: 'gaps', arguments: {domain: 'aviation'}});
      assert.deepEqual(result.content, [{type: 'text', text: pretty_text(gaps_answer)}]);
      assert.equal(result.isError, false);
      assert.equal(service.requests.length, 1);
      assert.equal(service.requests[0].path, '/v1/gaps');
      assert.equal(service.requests[0].body, '{"domain":"aviation"}');
    } catch (error) {
      error.message += `\nnpx stderr:\n${stderr}\nregistry:\n${registry.output()}`;
      throw error;
    } finally {
      await client.close();
    }
  });

  test('the packages: what each holds and declares, and a download of at most 4 MB', async () => {
    const list = async (tarball) =>
        (await run('tar', ['-tzf', tarball])).stdout.trim().split('\n').sort();
    const main = join(build_dir, `vantelmor-client-${version}.tgz`);
    const platform = join(build_dir, `${platform_package}-${version}.tgz`);
    assert.deepEqual(await list(main), [
      'package/LICENSE', 'package/README.md', 'package/THIRD-PARTY-NOTICES',
      'package/bin/vantelmor-client.js', 'package/package.json',
    ]);
    assert.deepEqual(await list(platform), [
      'package/LICENSE', 'package/README.md', 'package/THIRD-PARTY-NOTICES',
      'package/bin/vantelmor-client', 'package/package.json',
    ]);
    assert.ok(statSync(platform).size <= 4e6, `${platform} is ${statSync(platform).size} bytes`);

    const manifest = (stage) =>
        JSON.parse(readFileSync(join(build_dir, 'npm', stage, 'package.json'), 'utf8'));
    const main_json = manifest('vantelmor-client');
    assert.deepEqual(main_json.bin, {'vantelmor-client': 'bin/vantelmor-client.js'});
    assert.deepEqual(main_json.optionalDependencies, {
      'vantelmor-client-linux-x64': version,
      'vantelmor-client-linux-arm64': version,
    });
    for (const key of ['repository', 'homepage', 'bugs']) assert.ok(main_json[key], key);
    const platform_json = manifest(platform_package);
    assert.deepEqual(platform_json.os, ['linux']);
    assert.deepEqual(platform_json.cpu, [process.arch]);
    assert.deepEqual(platform_json.libc, ['glibc']);
    assert.equal(platform_json.bin, undefined);
  });

  test('npm install -g into a user prefix runs the platform binary; uninstall leaves nothing', async () => {
    const prefix = join(scratch, 'global');
    await run('npm', ['install', '-g', '--prefix', prefix, 'vantelmor-client'],
              {env: {...clean_env(), ...npm_env}});
    const installed = join(prefix, 'lib', 'node_modules', 'vantelmor-client');
    const binary = join(installed, 'node_modules', platform_package, 'bin', 'vantelmor-client');
    assert.ok(existsSync(binary), `${binary} is missing`);
    const other = process.arch === 'x64' ? 'arm64' : 'x64';
    assert.ok(!existsSync(join(installed, 'node_modules', `vantelmor-client-linux-${other}`)));

    const command = join(prefix, 'bin', 'vantelmor-client');
    const env = {...clean_env(), VANTELMOR_URL: service.url};
    const {stdout} = await run(command, ['--version'], {env});
    assert.equal(stdout, `vantelmor-client ${version}\n`);
    assert.equal(version, '0.1.0');
    // The launcher hands over the standard streams and the exit status: a
    // line that is not UTF-8 ends the server with status 1.
    const bad_line = await new Promise((resolve) => {
      const child = spawn(command, [], {env, stdio: ['pipe', 'pipe', 'pipe']});
      let stderr = '';
      child.stderr.on('data', (chunk) => stderr += chunk);
      child.on('exit', (code) => resolve({code, stderr}));
      child.stdin.end(Buffer.from([0xff, 0x0a]));
    });
    assert.equal(bad_line.code, 1, bad_line.stderr);
    assert.match(bad_line.stderr, /Error: /);

    await run('npm', ['uninstall', '-g', '--prefix', prefix, 'vantelmor-client'],
              {env: {...clean_env(), ...npm_env}});
    const left = (await run('find', [prefix, '-type', 'f', '-o', '-type', 'l'])).stdout.trim();
    assert.equal(left, '', `npm uninstall -g left: ${left}`);
  });
});

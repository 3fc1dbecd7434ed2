#!/usr/bin/env node
// Runs the vantelmor-client binary of this machine's platform package
// (vantelmor-client-linux-x64 or -arm64, which npm installed beside this one
// as an optional dependency), on this process's own standard streams, and
// exits as it exits.
'use strict';

const {spawn} = require('node:child_process');

const packages = {
  'linux x64': 'vantelmor-client-linux-x64',
  'linux arm64': 'vantelmor-client-linux-arm64',
};
const platform = `${process.platform} ${process.arch}`;
const name = packages[platform];
if (!name) {
  process.stderr.write(`vantelmor-client: there is no binary for ${platform}; ` +
                       'it runs on Linux on x64 or arm64 with glibc 2.31 or newer\n');
  process.exit(1);
}
let binary;
try {
  binary = require.resolve(`${name}/bin/vantelmor-client`);
} catch {
  process.stderr.write(`vantelmor-client: the package ${name} is not installed: install ` +
                       'vantelmor-client again without --omit=optional or --no-optional ' +
                       '(on a musl libc, such as Alpine, no package fits)\n');
  process.exit(1);
}

const child = spawn(binary, process.argv.slice(2), {stdio: 'inherit'});
// A host stops its server with a signal: pass it on.
const forwarded = ['SIGINT', 'SIGTERM', 'SIGHUP'];
for (const signal of forwarded) process.on(signal, () => child.kill(signal));
child.on('error', (error) => {
  process.stderr.write(`vantelmor-client: cannot run ${binary}: ${error.message}\n`);
  process.exit(1);
});
child.on('exit', (code, signal) => {
  if (signal) {
    for (const s of forwarded) process.removeAllListeners(s);
    process.kill(process.pid, signal);
    return;
  }
  process.exit(code);
});

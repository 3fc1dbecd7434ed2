// A fast tools/call with a progress token beside the same call without one,
// measured from outside: the built server over pipes, a loopback service that
// answers at once, calls one after another, alternating, each timed from the
// request line written to its reply line read. Prints the median of each and
// their difference.
// Usage: node bench/token_bench.mjs [--binary PATH] [--calls N]
import {spawn} from 'node:child_process';
import http from 'node:http';
import readline from 'node:readline';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : fallback;
};
const binary = option('--binary', 'build/release/vantelmor-client');
const calls = Number(option('--calls', '40'));

const service = http.createServer((req, res) => {
  req.resume();
  req.on('end', () => {
    res.writeHead(200, {'Content-Type': 'application/json', 'Content-Length': 2});
    res.end('{}');
  });
});
await new Promise((resolve) => service.listen(0, '127.0.0.1', resolve));
const url = `http://127.0.0.1:${service.address().port}`;

const server = spawn(binary, [], {env: {...process.env, VANTELMOR_URL: url}, stdio: ['pipe', 'pipe', 'ignore']});
const lines = readline.createInterface({input: server.stdout});
const waiting = [];
lines.on('line', (line) => {
  if (line.includes('"notifications/progress"')) return;
  waiting.shift()?.(line);
});
const call = (id, token) => {
  const meta = token ? `,"_meta":{"progressToken":"${token}"}` : '';
  const line = `{"jsonrpc":"2.0","id":${id},"method":"tools/call","params":{"name":"gaps","arguments":{}${meta}}}\n`;
  const started = process.hrtime.bigint();
  return new Promise((resolve) => {
    waiting.push(() => resolve(Number(process.hrtime.bigint() - started) / 1e6));
    server.stdin.write(line);
  });
};
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const with_token = [];
const without = [];
await call(0, null);  // warm
for (let i = 0; i < calls; ++i) {
  with_token.push(await call(2 * i + 1, `t${i}`));
  without.push(await call(2 * i + 2, null));
}
server.stdin.end();
service.close();
const a = median(with_token);
const b = median(without);
console.log(`median with a token ${a.toFixed(2)} ms, without ${b.toFixed(2)} ms, ` +
            `difference ${(a - b).toFixed(2)} ms (${calls} calls each)`);

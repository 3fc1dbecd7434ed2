// What a call and a request line cost in memory, shape by shape: each shape
// as the service's answer (10 MiB, the most a call reads) and as the
// arguments of a request line (20 MiB), each in a fresh process of the
// release binary, its peak resident memory (VmHWM) after the one request.
// The bounds the README states are checked against every row.
//
//   node bench/memory_shapes.mjs --binary build/release/vantelmor-client
//       [--answer-mib N] [--line-mib N]
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { stand_in_service } from './stand_in_service.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const binary = option('--binary');
if (!binary) {
  console.error('usage: memory_shapes.mjs --binary PATH [--answer-mib N] [--line-mib N]');
  process.exit(2);
}
const mib = 1024 * 1024;
const answer_bytes = Number(option('--answer-mib', '10')) * mib - 64;
const line_bytes = Number(option('--line-mib', '20')) * mib;

// The bounds the README states: a call's peak, and a request line's, as a
// multiple of its size plus what the process holds besides.
const answer_bound = (n) => 10 * n + 16 * mib;
const line_bound = (n) => 5 * n + 16 * mib;

// A JSON array of `piece` repeated to about `bytes`, or the raw bytes of
// `piece` repeated for a shape that is not JSON.
function repeated(piece, bytes, { array = true } = {}) {
  const unit = Buffer.from(array ? `${piece},` : piece);
  const count = Math.max(1, Math.floor((bytes - 2) / unit.length));
  const out = Buffer.alloc(array ? count * unit.length + 1 : count * unit.length);
  if (array) out[0] = 0x5b;
  for (let i = 0, at = array ? 1 : 0; i < count; ++i, at += unit.length) unit.copy(out, at);
  if (array) out[out.length - 1] = 0x5d;
  return out;
}

const shapes = [
  { name: 'API records', piece: '{"id":12345,"name":"Art. 6 GDPR","score":0.875,"tags":["a","b"],"ok":true}' },
  { name: 'objects {"a":{}}', piece: '{"a":{}}' },
  { name: 'empty objects', piece: '{}' },
  { name: 'empty arrays', piece: '[]' },
  { name: 'small integers', piece: '7' },
  { name: 'numbers 1e5', piece: '1e5' },
  // The largest growth from a number's text to its form on the wire:
  // five bytes to nineteen.
  { name: 'numbers 1e15', piece: '1e15' },
  { name: 'floats', piece: '0.1234567' },
  { name: 'strings with escapes', piece: '"a\\"b\\\\c\\n\\u00e9\\ud83d\\ude00"' },
  { name: 'non-ASCII strings', piece: '"Grundgesetz für die Bundesrepublik"' },
  { name: 'one long string', piece: 'x', whole_string: true },
  { name: 'not UTF-8', piece: '\xff', raw: true },
];

function body_of(shape, bytes) {
  if (shape.raw) return Buffer.alloc(bytes, 0xff);
  if (shape.whole_string) return Buffer.concat([Buffer.from('"'), Buffer.alloc(bytes - 2, 'x'), Buffer.from('"')]);
  return repeated(shape.piece, bytes);
}

const service = await stand_in_service();
const url = service.url;

function status_kib(pid, key) {
  const text = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm').exec(text)[1]);
}

// One request line in a fresh process; its peak and what it held before.
async function peak_of(line) {
  const proc = spawn(binary, [], { env: { ...process.env, VANTELMOR_URL: url },
                                   stdio: ['pipe', 'pipe', 'ignore'] });
  let out = Buffer.alloc(0);
  const lines = [];
  let wake = null;
  proc.stdout.on('data', (chunk) => {
    out = Buffer.concat([out, chunk]);
    for (let end; (end = out.indexOf(10)) >= 0; out = out.subarray(end + 1)) {
      lines.push(out.subarray(0, end));
      if (wake) wake();
    }
  });
  const next = async () => {
    while (lines.length === 0) await new Promise((resolve) => (wake = resolve));
    return lines.shift();
  };
  proc.stdin.write('{"jsonrpc":"2.0","id":0,"method":"ping"}\n');
  await next();
  const before = status_kib(proc.pid, 'VmHWM');
  proc.stdin.write(line);
  const reply = await next();
  const peak = status_kib(proc.pid, 'VmHWM');
  proc.stdin.end();
  await new Promise((resolve) => proc.on('exit', resolve));
  return { before: before * 1024, peak: peak * 1024, reply: reply.subarray(0, 120).toString() };
}

const call = (args) => Buffer.concat([
  Buffer.from('{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"verify","arguments":{"x":'),
  args, Buffer.from('}}}\n')]);

const fmt = (n) => (n / mib).toFixed(1);
console.log(`memory by shape, ${new Date().toISOString()}, ${binary}`);
console.log('');
console.log('| shape | as an answer: bytes | peak MiB | bound MiB | as a request line: bytes | peak MiB | bound MiB |');
console.log('|---|---:|---:|---:|---:|---:|---:|');
let within = true;
for (const shape of shapes) {
  service.set_answer(body_of(shape, answer_bytes));
  const a = await peak_of(call(Buffer.from('{}')));
  service.set_answer(Buffer.from('{}'));
  // Raw bytes that are not UTF-8 end the session as the protocol says: as
  // arguments they go inside a string, where the line is still not UTF-8,
  // so that row is left out.
  const line_args = shape.raw ? null : body_of(shape, line_bytes);
  const l = line_args ? await peak_of(call(line_args)) : null;
  const a_ok = a.peak <= answer_bound(answer_bytes);
  const l_ok = !l || l.peak <= line_bound(line_args.length);
  within &&= a_ok && l_ok;
  console.log(`| ${shape.name} | ${answer_bytes} | ${fmt(a.peak)}${a_ok ? '' : ' (over)'} | ` +
              `${fmt(answer_bound(answer_bytes))} | ${l ? line_args.length : '-'} | ` +
              `${l ? fmt(l.peak) + (l_ok ? '' : ' (over)') : '-'} | ` +
              `${l ? fmt(line_bound(line_args.length)) : '-'} |`);
}
service.close();
console.log('');
console.log(within ? 'every shape within its bound' : 'SOME SHAPES OVER THEIR BOUND');
process.exitCode = within ? 0 : 1;

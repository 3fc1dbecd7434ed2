// The tool-call data path measured from outside: a loopback service answers
// each shape, the release binary carries the call, and the child's own
// figures are read from /proc. Run through bench/process_bench.sh.
//
//   node process_bench.mjs BINARY SHAPES_DIR JSON_BENCH [--quick] [--no-request-line]
//       [--no-anchors]
//
// --quick makes fewer calls, --no-request-line leaves out the 100 MB request
// line, --no-anchors leaves out the json_bench run (to compare two binaries).
//
// Per shape, in a fresh process: server CPU per call (/proc/PID/schedstat,
// from one idle moment to the next, so work done after the reply is written
// counts), wall time per call (request written to reply line read), peak RSS
// (VmHWM, start-up included) and RSS after the reply (VmRSS once the child
// is idle again). The same run then takes the in-process whole-reply
// figures for ours and RapidJSON from json_bench, so each figure has its
// anchor beside it.
import { spawn, execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import http from 'node:http';

const [binary, shapes_dir, json_bench, ...flags] = process.argv.slice(2);
const quick = flags.includes('--quick');
const with_request_line = !flags.includes('--no-request-line');
const with_anchors = !flags.includes('--no-anchors');

const shapes = [
  { name: 'api_10MiB', calls: quick ? 2 : 5 },
  { name: 'ints_10MiB', calls: quick ? 2 : 5 },
  { name: 'strings_10MiB', calls: quick ? 2 : 5 },
  { name: 'api_1MiB', calls: quick ? 5 : 20 },
  { name: 'object_133B', calls: quick ? 50 : 200 },
  // A 10 MiB answer too large for any reply line: read, measured, and
  // answered with the too-large error object.
  { name: 'api_10MiB_refused', calls: quick ? 2 : 5 },
];
for (const s of shapes) s.body = readFileSync(`${shapes_dir}/${s.name}.json`);

// The service: answers every POST with the current answer, after reading
// the whole request body.
let answer = Buffer.from('{}');
const server = http.createServer((req, res) => {
  req.on('data', () => {});
  req.on('end', () => {
    res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': answer.length });
    res.end(answer);
  });
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const url = `http://127.0.0.1:${server.address().port}`;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function proc_status(pid) {
  const text = readFileSync(`/proc/${pid}/status`, 'utf8');
  const kib = (key) => Number(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm').exec(text)[1]);
  return { hwm: kib('VmHWM'), rss: kib('VmRSS') };
}
const cpu_ns = (pid) => Number(readFileSync(`/proc/${pid}/schedstat`, 'utf8').split(' ')[0]);
const state = (pid) => readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '')[0];

// Waits until the child sleeps and its CPU time stands still.
async function idle(pid) {
  let last = cpu_ns(pid);
  for (;;) {
    await sleep(20);
    const now = cpu_ns(pid);
    if (now === last && state(pid) === 'S') return now;
    last = now;
  }
}

class child {
  constructor() {
    this.proc = spawn(binary, [], {
      env: { ...process.env, VANTELMOR_URL: url },
      stdio: ['pipe', 'pipe', 'ignore'],
    });
    this.pid = this.proc.pid;
    this.chunks = [];
    this.waiting = null;
    this.proc.stdout.on('data', (chunk) => {
      if (chunk.indexOf(10) < 0) {
        this.chunks.push(chunk);
        return;
      }
      this.chunks.push(chunk);
      const all = Buffer.concat(this.chunks);
      const end = all.indexOf(10);
      this.chunks = end + 1 < all.length ? [all.subarray(end + 1)] : [];
      const w = this.waiting;
      this.waiting = null;
      w(all.subarray(0, end));
    });
  }
  async send(line) {
    const got = new Promise((resolve) => (this.waiting = resolve));
    if (!this.proc.stdin.write(line + '\n')) {
      await new Promise((resolve) => this.proc.stdin.once('drain', resolve));
    }
    return got;
  }
  notify(line) {
    this.proc.stdin.write(line + '\n');
  }
  async start() {
    await this.send(
      '{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2024-11-05",' +
        '"capabilities":{},"clientInfo":{"name":"process_bench","version":"1"}}}');
    this.notify('{"jsonrpc":"2.0","method":"notifications/initialized"}');
  }
  close() {
    this.proc.stdin.end();
    return new Promise((resolve) => this.proc.on('exit', resolve));
  }
}

const call_line = (id, args = '{"claim":"x"}') =>
  `{"jsonrpc":"2.0","id":${id},"method":"tools/call","params":{"name":"verify","arguments":${args}}}`;

// One call, measured from one idle moment to the next.
async function measured_call(c, id, line = call_line(id)) {
  const before = await idle(c.pid);
  const t0 = process.hrtime.bigint();
  const reply = await c.send(line);
  const wall_ns = Number(process.hrtime.bigint() - t0);
  const after = await idle(c.pid);
  if (!reply.includes('"result"')) throw new Error(`call ${id} failed: ${reply.subarray(0, 300)}`);
  return { cpu_ns: after - before, wall_ns, reply_bytes: reply.length + 1, ...proc_status(c.pid) };
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const ms = (ns) => (ns / 1e6).toFixed(ns < 1e7 ? 3 : 1);
const mib = (kib) => (kib / 1024).toFixed(1);

const rows = [];
for (const shape of shapes) {
  answer = shape.body;
  const c = new child();
  await c.start();
  await measured_call(c, 1);  // warm-up: connections, first-touch of the heap
  const calls = [];
  for (let i = 0; i < shape.calls; ++i) calls.push(await measured_call(c, 2 + i));
  const last = calls[calls.length - 1];
  rows.push({
    shape: shape.name,
    bytes: shape.body.length,
    reply_bytes: last.reply_bytes,
    cpu_ns: median(calls.map((x) => x.cpu_ns)),
    wall_ns: median(calls.map((x) => x.wall_ns)),
    hwm: last.hwm,
    rss: Math.max(...calls.map((x) => x.rss)),
  });
  await c.close();
}

// RSS after a reply whatever came before: every shape in turn in one
// process, the small object last.
const sequence = [];
{
  const c = new child();
  await c.start();
  let id = 1;
  for (const shape of [...shapes, shapes[0], shapes[1], shapes[4]]) {
    answer = shape.body;
    const r = await measured_call(c, id++);
    sequence.push({ shape: shape.name, rss: r.rss, hwm: r.hwm });
  }
  await c.close();
}

// A 100 MB request line of small integers from the host; the service
// answers the small object.
let request_line_row = null;
if (with_request_line) {
  answer = shapes[4].body;
  const c = new child();
  await c.start();
  await measured_call(c, 1);
  const parts = ['['];
  let size = 0;
  const target = 100 * 1000 * 1000;
  const chunk = Array.from({ length: 10000 }, (_, i) => (i * 7919) % 100).join(',');
  while (size < target) {
    if (size > 0) parts.push(',');
    parts.push(chunk);
    size += chunk.length + 1;
  }
  parts.push(']');
  const args = `{"values":${parts.join('')}}`;
  const r = await measured_call(c, 2, call_line(2, args));
  request_line_row = { bytes: args.length, ...r };
  await c.close();
}
server.close();

// The in-process anchors from json_bench, same machine, same run, with the
// allocator set as the server sets it for itself (transparent huge pages),
// so that ours and RapidJSON's run as the product runs.
const bench_out = !with_anchors ? { benchmarks: [] } : JSON.parse(
  execFileSync(json_bench, [
    '--benchmark_filter=shape_reply',
    `--benchmark_repetitions=${quick ? 1 : 3}`,
    '--benchmark_min_time=0.3',
    '--benchmark_format=json',
  ], {
    maxBuffer: 64 * 1024 * 1024,
    stdio: ['ignore', 'pipe', 'ignore'],
    env: { ...process.env, GLIBC_TUNABLES: 'glibc.malloc.hugetlb=1' },
  }));
const anchors = {};
for (const b of bench_out.benchmarks) {
  if (quick ? b.run_type !== 'iteration' : b.aggregate_name !== 'median') continue;
  const who = b.name.startsWith('shape_reply_ours') ? 'ours' : 'rapidjson';
  const unit = { ns: 1, us: 1e3, ms: 1e6, s: 1e9 }[b.time_unit];
  (anchors[b.label] ??= {})[who] = b.cpu_time * unit;
}

console.log(`process-level benchmark, ${new Date().toISOString()}, load average ` +
            readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' '));
console.log('');
console.log('| shape | answer bytes | reply line bytes | server CPU / call (ms) | wall / call (ms) ' +
            '| peak RSS (MiB) | RSS after reply (MiB) | ours in process (ms) ' +
            '| RapidJSON in process (ms) | CPU / ours | CPU / RapidJSON |');
console.log('|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|');
for (const r of rows) {
  const a = anchors[r.shape] ?? {};
  console.log(`| ${r.shape} | ${r.bytes} | ${r.reply_bytes} | ${ms(r.cpu_ns)} | ${ms(r.wall_ns)} ` +
              `| ${mib(r.hwm)} | ${mib(r.rss)} | ${a.ours ? ms(a.ours) : '-'} ` +
              `| ${a.rapidjson ? ms(a.rapidjson) : '-'} ` +
              `| ${a.ours ? (r.cpu_ns / a.ours).toFixed(2) : '-'} ` +
              `| ${a.rapidjson ? (r.cpu_ns / a.rapidjson).toFixed(2) : '-'} |`);
}
console.log('');
console.log('every shape in one process, RSS after each reply (MiB): ' +
            sequence.map((s) => `${s.shape} ${mib(s.rss)}`).join(', ') +
            `; peak ${mib(sequence[sequence.length - 1].hwm)}`);
if (request_line_row) {
  const r = request_line_row;
  console.log(`request line of small integers, ${r.bytes} bytes: server CPU ${ms(r.cpu_ns)} ms, ` +
              `wall ${ms(r.wall_ns)} ms, peak RSS ${mib(r.hwm)} MiB, ` +
              `RSS after reply ${mib(r.rss)} MiB`);
}

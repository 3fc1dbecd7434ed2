// The tool-call data path measured from outside, side by side with the
// server a user would write instead: a loopback service answers each shape,
// the release binary and the MCP SDK server (bench/sdk_server) each carry the
// calls, in turn, and each child's own figures are read from /proc. Run
// through bench/process_bench.sh.
//
//   node process_bench.mjs --binary PATH --shapes DIR --bench-dir DIR
//       [--quick] [--no-request-line] [--no-anchors] [--no-start-up]
//       [--baseline-binary PATH] [--only SHAPE,...]
//
// --bench-dir holds json_bench, start_cpu and noop_linked (the bench preset's
// bench/ folder). --quick makes fewer calls; --no-request-line leaves out the
// 100 MB request line, --no-anchors the in-process figures of json_bench,
// --no-start-up the start-up timing. --baseline-binary puts another build of
// vantelmor-client in the SDK server's place, to compare two builds. --only
// runs the named shapes (and "tools/list") alone, without the sequence and
// the request line.
//
// Per shape, both servers in fresh processes, calls taken in turn (ours, the
// baseline, ours, ...): server CPU per call (the sum over the process's
// threads of /proc/PID/task/TID/schedstat, from one idle moment to the next,
// so work done after the reply is written counts), wall time per call
// (request written to reply line read), peak RSS (VmHWM, start-up included)
// and RSS after the reply (VmRSS once the child is idle again). Medians.
// Beside them, for ours: bytes of reply line per second of server CPU, and
// the kernel's share of that CPU over all the counted calls.
import { spawn, execFileSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { stand_in_service } from './stand_in_service.mjs';
import { fileURLToPath } from 'node:url';

const args = process.argv.slice(2);
const option = (name) => {
  const i = args.indexOf(name);
  return i < 0 ? undefined : args[i + 1];
};
const flag = (name) => args.includes(name);
const binary = option('--binary');
const shapes_dir = option('--shapes');
const bench_dir = option('--bench-dir');
const baseline_binary = option('--baseline-binary');
const quick = flag('--quick');
const with_request_line = !flag('--no-request-line');
const with_anchors = !flag('--no-anchors');
const with_start_up = !flag('--no-start-up');
if (!binary || !shapes_dir || !bench_dir) {
  console.error('usage: process_bench.mjs --binary PATH --shapes DIR --bench-dir DIR [flags]');
  process.exit(2);
}
const sdk_server = fileURLToPath(new URL('./sdk_server/server.mjs', import.meta.url));
const baseline = baseline_binary
  ? { name: 'baseline', command: baseline_binary, args: [] }
  : { name: 'SDK', command: process.execPath, args: [sdk_server] };
const ours = { name: 'ours', command: binary, args: [] };

const calls = (n) => (quick ? Math.max(2, Math.ceil(n / 4)) : n);
const shapes = [
  // The largest answers whose full reply (pretty text, and structuredContent
  // for an object) fits in a reply line: both servers write the same line.
  { name: 'api_full', calls: calls(7) },
  { name: 'ints_full', calls: calls(7) },
  { name: 'strings_full', calls: calls(7) },
  // Answers near the 10 MiB body limit: ours writes the fullest form that
  // fits in a reply line, the SDK server the full reply whatever its size.
  { name: 'api_10MiB', calls: calls(5) },
  { name: 'ints_10MiB', calls: calls(5) },
  { name: 'strings_10MiB', calls: calls(5) },
  // Too large for any reply line: ours reads it, measures it and answers
  // with the too-large error object.
  { name: 'api_10MiB_refused', calls: calls(5) },
  { name: 'api_1MiB', calls: calls(20) },
  { name: 'object_133B', calls: calls(200) },
];
for (const s of shapes) s.body = readFileSync(`${shapes_dir}/${s.name}.json`);
const only = option('--only')?.split(',');

const service = await stand_in_service();
const url = service.url;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// User and system CPU of the whole process so far, in clock ticks
// (/proc/PID/stat): too coarse for one call, summed over a shape's calls
// they give the share the kernel takes.
function cpu_ticks(pid) {
  const fields = stat_fields(pid);
  return { user: Number(fields[11]), system: Number(fields[12]) };
}

function proc_status(pid) {
  const text = readFileSync(`/proc/${pid}/status`, 'utf8');
  const kib = (key) => Number(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm').exec(text)[1]);
  return { hwm: kib('VmHWM'), rss: kib('VmRSS') };
}
// CPU of every thread of the process, in ns.
function cpu_ns(pid) {
  let sum = 0;
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    try {
      sum += Number(readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').split(' ')[0]);
    } catch {
      // the thread has just ended
    }
  }
  return sum;
}
// The fields of /proc/PID/stat after the command's name, from the state on.
const stat_fields = (pid) =>
  readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '').split(' ');
const state = (pid) => stat_fields(pid)[0];
// Page faults of the process so far, minor and major.
const page_faults = (pid) => {
  const fields = stat_fields(pid);
  return Number(fields[7]) + Number(fields[9]);
};

// Waits until the child sleeps and its CPU time stands still.
async function idle(pid) {
  let last = cpu_ns(pid);
  for (;;) {
    await sleep(25);
    const now = cpu_ns(pid);
    if (now === last && state(pid) === 'S') return now;
    last = now;
  }
}

class child {
  constructor(server) {
    this.proc = spawn(server.command, server.args, {
      env: { ...process.env, VANTELMOR_URL: url },
      stdio: ['pipe', 'pipe', 'ignore'],
    });
    this.pid = this.proc.pid;
    this.chunks = [];
    this.waiting = null;
    this.proc.stdout.on('data', (chunk) => {
      this.chunks.push(chunk);
      if (chunk.indexOf(10) < 0) return;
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

const call_line = (id, args = '{"claim":{"x":1}}') =>
  `{"jsonrpc":"2.0","id":${id},"method":"tools/call","params":{"name":"verify","arguments":${args}}}`;
const list_line = (id) => `{"jsonrpc":"2.0","id":${id},"method":"tools/list"}`;

// One request, measured from one idle moment to the next.
async function measured(c, id, line) {
  const before = await idle(c.pid);
  const faults_before = page_faults(c.pid);
  const t0 = process.hrtime.bigint();
  const reply = await c.send(line);
  const wall_ns = Number(process.hrtime.bigint() - t0);
  const after = await idle(c.pid);
  if (!reply.includes('"result"')) throw new Error(`request ${id} failed: ${reply.subarray(0, 300)}`);
  return { cpu_ns: after - before, wall_ns, reply_bytes: reply.length + 1,
           faults: page_faults(c.pid) - faults_before, ...proc_status(c.pid) };
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const ms = (ns) => (ns / 1e6).toFixed(ns < 1e7 ? 3 : 1);
const mib = (kib) => (kib / 1024).toFixed(1);
const ratio = (a, b) => (b > 0 ? (a / b).toFixed(2) : '-');

// Runs `count` requests made by `line_of(id)` on a fresh process of each
// server, in turn, after `warm_up` requests each that are not counted.
async function side_by_side(count, warm_up, line_of) {
  const children = [new child(ours), new child(baseline)];
  await Promise.all(children.map((c) => c.start()));
  let id = 1;
  for (let i = 0; i < warm_up; ++i) {
    for (const c of children) await measured(c, id, line_of(id++));
  }
  const runs = [[], []];
  const ticks_before = children.map((c) => cpu_ticks(c.pid));
  for (let i = 0; i < count; ++i) {
    for (const [k, c] of children.entries()) runs[k].push(await measured(c, id, line_of(id++)));
  }
  const ticks = children.map((c, k) => {
    const t = cpu_ticks(c.pid);
    return { user: t.user - ticks_before[k].user, system: t.system - ticks_before[k].system };
  });
  await Promise.all(children.map((c) => c.close()));
  return runs.map((r, k) => ({
    system_share: ticks[k].user + ticks[k].system > 0
      ? ticks[k].system / (ticks[k].user + ticks[k].system) : 0,
    reply_bytes: r[r.length - 1].reply_bytes,
    cpu_ns: median(r.map((x) => x.cpu_ns)),
    wall_ns: median(r.map((x) => x.wall_ns)),
    faults: median(r.map((x) => x.faults)),
    hwm: r[r.length - 1].hwm,
    rss: Math.max(...r.map((x) => x.rss)),
  }));
}

const rows = [];
for (const shape of shapes) {
  if (only && !only.includes(shape.name)) continue;
  service.set_answer(shape.body);
  // The SDK server's JIT warms up over a few calls; ours needs one, for its
  // first connection and first-touch of memory.
  const [a, b] = await side_by_side(shape.calls, 2, (id) => call_line(id));
  rows.push({ name: shape.name, bytes: shape.body.length, a, b });
}
if (!only || only.includes('tools/list')) {
  const [a, b] = await side_by_side(calls(200), 2, list_line);
  rows.push({ name: 'tools/list', bytes: 0, a, b });
}

// Page faults of a whole session: a start and 11 calls with the API answer,
// counted up to the moment the process is idle again after the last (the
// exit that follows faults in nothing).
let session_faults = null;
if (!only || only.includes('api_full')) {
  service.set_answer(shapes[0].body);
  const children = [new child(ours), new child(baseline)];
  await Promise.all(children.map((c) => c.start()));
  for (let id = 1; id <= 11; ++id) {
    for (const c of children) await c.send(call_line(id));
  }
  for (const c of children) await idle(c.pid);
  session_faults = children.map((c) => page_faults(c.pid));
  await Promise.all(children.map((c) => c.close()));
}

// RSS after a reply whatever came before: every shape in turn in one
// process of ours, the small object last.
const sequence = [];
if (!only) {
  const c = new child(ours);
  await c.start();
  let id = 1;
  for (const shape of [...shapes, shapes[0], shapes[1], shapes[8]]) {
    service.set_answer(shape.body);
    const r = await measured(c, id, call_line(id++));
    sequence.push({ shape: shape.name, rss: r.rss, hwm: r.hwm });
  }
  await c.close();
}

// A 100 MB request line of small integers from the host, ours alone (the
// SDK's stdio transport refuses lines over 10 MiB); the service answers the
// small object.
let request_line_row = null;
if (with_request_line && !only) {
  service.set_answer(shapes[8].body);
  const c = new child(ours);
  await c.start();
  await measured(c, 1, call_line(1));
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
  const request_args = `{"values":${parts.join('')}}`;
  const r = await measured(c, 2, call_line(2, request_args));
  request_line_row = { bytes: request_args.length, ...r };
  await c.close();
}
service.close();

// Start-up: whole starts of ours (standard input empty: the start-up lines,
// then the end of input) and of a program that loads the same shared
// libraries and exits, in turn.
let start_up = null;
if (with_start_up) {
  const env = { ...process.env };
  delete env.GLIBC_TUNABLES;
  const out = JSON.parse(execFileSync(`${bench_dir}/start_cpu`,
                                      [String(quick ? 10 : 30), binary, `${bench_dir}/noop_linked`],
                                      { env }));
  start_up = { ours: median(out.a), noop: median(out.b) };
}

// The in-process anchors from json_bench, same machine, same run: the whole
// reply for each shape, ours and RapidJSON's.
const bench_out = !with_anchors ? { benchmarks: [] } : JSON.parse(
  execFileSync(`${bench_dir}/json_bench`, [
    '--benchmark_filter=shape_reply',
    `--benchmark_repetitions=${quick ? 1 : 3}`,
    '--benchmark_min_time=0.3',
    '--benchmark_format=json',
  ], { maxBuffer: 64 * 1024 * 1024, stdio: ['ignore', 'pipe', 'ignore'] }));
const anchors = {};
for (const b of bench_out.benchmarks) {
  if (quick ? b.run_type !== 'iteration' : b.aggregate_name !== 'median') continue;
  const who = b.name.startsWith('shape_reply_ours') ? 'ours' : 'rapidjson';
  const unit = { ns: 1, us: 1e3, ms: 1e6, s: 1e9 }[b.time_unit];
  (anchors[b.label] ??= {})[who] = b.cpu_time * unit;
}

const other = baseline.name;
console.log(`process-level benchmark, ${new Date().toISOString()}, load average ` +
            readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' '));
console.log('');
console.log(`| shape | answer bytes | reply line bytes, ours · ${other} ` +
            `| server CPU / call (ms), ours · ${other} | ours / ${other} ` +
            `| wall / call (ms), ours · ${other} | ours / ${other} ` +
            `| peak RSS (MiB), ours · ${other} | ours / ${other} ` +
            `| RSS after reply (MiB), ours · ${other} ` +
            '| reply line per CPU second (GB/s), ours | system share of CPU, ours ' +
            `| page faults / call, ours · ${other} |`);
console.log('|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|');
for (const { name, bytes, a, b } of rows) {
  console.log(`| ${name} | ${bytes || '-'} | ${a.reply_bytes} · ${b.reply_bytes} ` +
              `| ${ms(a.cpu_ns)} · ${ms(b.cpu_ns)} | ${ratio(a.cpu_ns, b.cpu_ns)} ` +
              `| ${ms(a.wall_ns)} · ${ms(b.wall_ns)} | ${ratio(a.wall_ns, b.wall_ns)} ` +
              `| ${mib(a.hwm)} · ${mib(b.hwm)} | ${ratio(a.hwm, b.hwm)} ` +
              `| ${mib(a.rss)} · ${mib(b.rss)} ` +
              `| ${(a.reply_bytes / a.cpu_ns).toFixed(2)} | ${(100 * a.system_share).toFixed(0)} % ` +
              `| ${a.faults} · ${b.faults} |`);
}
console.log('');
if (sequence.length > 0) {
  console.log('every shape in one process of ours, RSS after each reply (MiB): ' +
              sequence.map((s) => `${s.shape} ${mib(s.rss)}`).join(', ') +
              `; peak ${mib(sequence[sequence.length - 1].hwm)}`);
}
if (session_faults) {
  console.log(`page faults of a start and 11 api_full calls: ours ${session_faults[0]}, ` +
              `${other} ${session_faults[1]}`);
}
if (request_line_row) {
  const r = request_line_row;
  console.log(`request line of small integers, ${r.bytes} bytes: server CPU ${ms(r.cpu_ns)} ms, ` +
              `wall ${ms(r.wall_ns)} ms, peak RSS ${mib(r.hwm)} MiB, ` +
              `RSS after reply ${mib(r.rss)} MiB`);
}
if (start_up) {
  console.log(`start-up CPU (median): ours ${(start_up.ours / 1000).toFixed(2)} ms, ` +
              `a no-op program with the same shared libraries ` +
              `${(start_up.noop / 1000).toFixed(2)} ms, ratio ` +
              `${(start_up.ours / start_up.noop).toFixed(2)}`);
}
if (with_anchors) {
  console.log('');
  console.log('| shape | whole reply in process (ms), ours · RapidJSON | ours / RapidJSON |');
  console.log('|---|---:|---:|');
  for (const s of shapes) {
    const a = anchors[s.name] ?? {};
    console.log(`| ${s.name} | ${a.ours ? ms(a.ours) : '-'} · ${a.rapidjson ? ms(a.rapidjson) : '-'} ` +
                `| ${a.ours && a.rapidjson ? ratio(a.ours, a.rapidjson) : '-'} |`);
  }
}

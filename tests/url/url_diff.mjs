// Differential test: our URL parser (through url_diff_main) against Node's
// global URL class, which implements the WHATWG URL Standard.
//
//   node url_diff.mjs <url_diff_main> <url_diff_corpus.json>
//
// The corpus is the hand-picked inputs of the JSON file plus variations made
// here: hosts, ports, IPv4 and IPv6 forms, IDN, percent-encoding, dot
// segments, user-info, and relative references against several bases, for
// special and non-special schemes. Accept/reject must agree, and for an
// accepted input href, protocol, username, password, host, hostname, port,
// pathname, search and hash. Exit status 0 only when every case agrees.
import { readFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';

const [binary, corpusPath] = process.argv.slice(2);
if (!binary || !corpusPath) {
  console.error('usage: node url_diff.mjs <url_diff_main> <corpus.json>');
  process.exit(2);
}
const corpus = JSON.parse(readFileSync(corpusPath, 'utf8'));

// Where Node 20's URL and the web-platform-tests URL data disagree, the data
// wins. Each entry gives what we answer (the data's answer); the test checks
// that we give it, and reports (without failing) an entry Node now agrees on.
const knownDifferences = [
  // "^" is in the path percent-encode set since 2024; Node 20 keeps it.
  { input: 'http://h/a^b', expect: { href: 'http://h/a%5Eb' } },
  { input: 'foo://h/^', expect: { href: 'foo://h/%5E' } },
  // An all-ASCII domain is only lower-cased: "xn--" labels are not checked
  // (toascii.json: "xn--a", "xn--a-yoc", "xn--"); Node 20 checks them.
  { input: 'http://xn--a/', expect: { href: 'http://xn--a/' } },
  { input: 'https://xn--a-yoc/', expect: { href: 'https://xn--a-yoc/' } },
  { input: 'https://xn--/', expect: { href: 'https://xn--/' } },
  { input: 'http://a.b.c.XN--pokxncvks/', expect: { href: 'http://a.b.c.xn--pokxncvks/' } },
  { input: 'http://xn--ls8h=/', expect: { href: 'http://xn--ls8h=/' } },
  { input: 'http://xn--zn7c.com/', expect: { href: 'http://xn--zn7c.com/' } },
  { input: 'file://xn--/p', expect: { href: 'file://xn--/p' } },
  // A space before "?" or "#" in an opaque path is kept as "%20", so that
  // the href parses again to the same URL; Node 20 drops it.
  { input: 'non-special:opaque  ?hi', expect: { href: 'non-special:opaque %20?hi' } },
  { input: 'mailto:a #f', expect: { href: 'mailto:a%20#f' } },
  // ".." at the end of a non-special path still leaves one empty segment
  // ("about:/../" is "about:/" in the data); Node 20 leaves no path at all.
  ...['foo', 'sc', 'web+demo'].flatMap((s) => [
    { input: `${s}://example.com/..`, expect: { href: `${s}://example.com/` } },
    { input: `${s}://example.com/../..`, expect: { href: `${s}://example.com/` } },
    { input: `${s}:/..`, expect: { href: `${s}:/` } },
    { input: `${s}:/../..`, expect: { href: `${s}:/` } },
  ]),
  { input: '../..', base: 'foo://host/a/b?q', expect: { href: 'foo://host/' } },
  { input: '../..', base: 'foo:/a/b', expect: { href: 'foo:/' } },
  { input: '..', base: 'foo://', expect: { href: 'foo:///' } },
  { input: '../..', base: 'foo://', expect: { href: 'foo:///' } },
  { input: '..', base: 'sc://\u00f1/x', expect: { href: 'sc://%C3%B1/' } },
  { input: '../..', base: 'sc://\u00f1/x', expect: { href: 'sc://%C3%B1/' } },
  // ".." removes a file URL's first segment unless it is exactly a drive
  // letter ("C:"); Node 20 also keeps a longer one that begins like one.
  { input: 'file:u:@1.256.0.0:1.5/../..#x y', expect: { href: 'file:///#x%20y' } },
  { input: 'file:///c:x/..', expect: { href: 'file:///' } },
  // A reference that is only a fragment keeps the base's query, even an
  // empty one; Node 20 drops an empty query.
  { input: '#s', base: 'https://h/a?', expect: { href: 'https://h/a?#s' } },
  { input: '#s', base: 'foo://h/a?', expect: { href: 'foo://h/a?#s' } },
  // CheckBidi (RFC 5893): a label holding a right-to-left character must
  // begin with L, R or AL and may not mix in left-to-right letters; ICU
  // rejects these, Node 20 lets them through.
  { input: 'https://1\u05d0.com/', expect: { failure: true } },
  { input: 'https://\u0660.com/', expect: { failure: true } },
  { input: 'https://a\u05d0.com/', expect: { failure: true } },
  // Against a base with an opaque path only a reference that begins with
  // "#" resolves; Node 20 also takes any reference holding a "#".
  ...['mailto:x@example.com', 'data:text/plain,hi'].flatMap((base) =>
    ['g#s', 'g?y#s', 'g;x?y#s', 'g#s/./x', 'C|#f', '?#'].map((input) => (
      { input, base, expect: { failure: true } }))),
];

// ---- the generated part of the corpus -------------------------------------

const schemes = ['http', 'https', 'ws', 'wss', 'ftp', 'file', 'foo', 'sc', 'web+demo'];

const hosts = [
  'example.com', 'EXAMPLE.com', 'ex-ample.co.uk', 'example.com.', 'a..b', '.', '..',
  'localhost', 'LOCALHOST', 'xn--bcher-kva.example', 'b\u00fccher.example', 'B\u00dcCHER.example',
  'fa\u00df.de', '\u03b2\u03cc\u03bb\u03bf\u03c2.com', '\u0645\u062b\u0627\u0644.\u0625\u062e\u062a\u0628\u0627\u0631',
  '\u4f8b\u3048.\u30c6\u30b9\u30c8', 'ex\u3002ample', 'ex\uff0eample', '\uff21\uff22\uff23.com',
  'a\u00adb', '\u00ad', 'a%2Eb', 'a%41b', '%e4%be%8b.com', 'a%b', 'a%zz', '%00',
  '\ufb00.com', '\u24d0.com', '\u2460.com', 'a.\u2460', 'x\u200d.com', '\u00df.com',
  '\u03c2.com', '\u0130.com', '\u2488.com', '\u3002', 'example\u3002com', '\uff05\uff14\uff11.com',
  '%ef%bc%85', '\u05d0\u05d1.com', '\u05d0a.com', 'xn--a.\u00df', 'xn--zca.\u00df',
  'a\u0338.com', '=\u0338.com', '\u2260.com', '\u00e0.\u05d0\u0308', 'a\u0300.com', '\u0300a.com',
  '\ud83d\udca9.la', '\ud83d\udca9.123', '\uff11\uff12\uff17.0.0.1', '\u0031\u0032\u0037\u3002\uff10.0.1',
  'a b', 'a<b', 'a>b', 'a^b', 'a|b', 'a"b', 'a`b', 'a{b', 'a}b', 'a\'b', 'a$b', 'a!b', 'a&b',
  'a(b)', 'a*b', 'a+b', 'a,b', 'a;b', 'a=b', 'a~b', 'a_b', 'a\u007fb',
  '127.0.0.1', '127.1', '127.0.1', '0x7f.1', '0x7F.0X0.0.01', '017700000001', '2130706433',
  '4294967295', '4294967296', '0xffffffff', '0x100000000', '1.2.3.4.', '1.2.3.4..', '1.2.3.4.5',
  '256.0.0.1', '1.256.0.0', '1.2.3.256', '1.2.65535', '1.2.65536', '1.16777215', '1.16777216',
  '0', '00', '0x', '0x.0x.0', '09', '08.1', '0.09', '1.2.3.08', 'foo.09', 'foo.0x', 'foo.0x1g',
  '1.2.3.0x1g', 'foo.1', 'foo.1.', '1.foo', '123foo', 'foo123', '0..0x300',
  '[::1]', '[::]', '[0:0:0:0:0:0:0:1]', '[1:0:0:2:0:0:0:3]', '[1::2:0:0:3:4]', '[2001:DB8::1]',
  '[::ffff:127.0.0.1]', '[::127.0.0.1]', '[1:2:3:4:5:6:1.2.3.4]', '[1:2:3:4:5:6:7:8]',
  '[1:2:3:4:5:6:7:8:9]', '[1:2:3:4:5:6:7::]', '[::1:2:3:4:5:6:7]', '[1::2::3]', '[:1]', '[1:]',
  '[::1.2.3]', '[::1.2.3.4.5]', '[::01.2.3.4]', '[::1.2.3.256]', '[12345::]', '[g::]',
  '[::1', '::1]', '[::1]x', 'x[::1]', '[]', '[', ']', '[v1.x]', '[%3A%3A1]', '[::%31]',
  '', ' ', '%20', '@', 'u@h', 'u:p@h', ':p@h', 'u:@h', 'u@', '@h', 'a@b@c', 'u:p:q@h',
  'u%40v@h', 'u v@h', '\u00fc@h', 'h:', 'h:0', 'h:65535', 'h:65536', 'h:1a',
];

const ports = ['', ':', ':0', ':1', ':21', ':80', ':443', ':0080', ':08080', ':65535', ':65536',
  ':99999999999', ':-1', ':+1', ':1 ', ':x', ':1x', ':1.5', '::80'];

const paths = ['', '/', '/a', '/a/b/c', '/a/./b', '/a/../b', '/a/b/..', '/a/b/.', '/..', '/../..',
  '/a/%2e/b', '/a/%2E%2e/b', '/a/.%2e/b', '/a/%2e./b', '/a/..%2f/b', '/./', '/.', '//', '///x',
  '/a//b', '/a b', '/a%20b', '/a%zzb', '/\u00e4', '/\u20ac', '/\ud83d\ude00', '/a\\b',
  '\\a\\b', '/a\\..\\b', '/"<>`{}', '/#', '/?', '/?#', '/?a b', '/?a\'b', '/?a"b#c d',
  '/#a b', '/#a`b', '/#a"b<>', '/;a=b', '/a:b', '/C:/x', '/C|/x', '/c:', '/%7e', '/~',
  '/a\u0001b', '/a\u007fb', '?q', '#f', '?q#f', '/a?b?c#d#e', '/%', '/%%', '/%41'];

const userinfos = ['', 'u@', 'u:p@', ':p@', 'u:@', '@', 'u%3A@', 'u p:q r@', 'u@v@', 'u:p:q@',
  '\u00fc:\u00e4@', 'u/v@', 'u?v@', 'u#v@', 'u[v]@', 'u\\v@', 'u|v@', 'u;v=w@', '%@', 'u%40@'];

const bases = [
  'https://user:pw@example.com:8443/a/b/c?q=1#frag', 'http://example.com/', 'http://example.com',
  'http://example.com/dir/', 'http://[::1]:81/x/y', 'file:///C:/dir/file', 'file://host/dir/file',
  'file:///', 'foo://host/a/b?q', 'foo:/a/b', 'foo://', 'sc://\u00f1/x', 'mailto:x@example.com',
  'data:text/plain,hi', 'wss://example.com/chat/', 'ftp://example.com/pub/file.txt',
];

const relatives = ['', '.', '..', './', '../', '../..', '../../../../x', 'g', './g', 'g/', '/g',
  '//g', '//g:8080/h', '///g', '////g', '?y', '#s', 'g?y', 'g#s', 'g?y#s', ';x', 'g;x',
  'g;x?y#s', '.g', 'g.', '..g', 'g..', './../g', './g/.', 'g/./h', 'g/../h', 'g;x=1/./y',
  'g;x=1/../y', 'g?y/./x', 'g#s/./x', '\\g', '\\\\g\\h', '/\\g', '\\/g', 'g:h', 'http:g',
  'https:g', 'http:/g', 'https://g', 'file:g', 'file:/g', 'file://g', 'foo:g', 'foo:/g',
  'foo://g', 'sc:g', 'C|/x', 'C:/x', '/C:/x', 'C|', 'C|#f', 'C|?q', '%2e%2e/x', '..%2f',
  '%2e/x', ' g ', '\tg\n', 'g\r\nh', '//[::1]:1/x', '//u:p@h/', '//@h', '//h:99999',
  '//\u00fc.example/', 'a b', '\u00e4', '?\u00e4', '#\u00e4', '//h/../../x', '..\\..\\x',
  'http://h/a/../../b', '#', '?', '?#', '//', '///', 'mailto:y', 'data:,x', 'javascript:x'];

const handPicked = corpus.inputs;

function* generate() {
  for (const c of handPicked) yield typeof c === 'string' ? { input: c } : c;
  for (const scheme of schemes) {
    for (const host of hosts) yield { input: `${scheme}://${host}/p` };
    for (const port of ports) yield { input: `${scheme}://example.com${port}/p` };
    for (const path of paths) yield { input: `${scheme}://example.com${path}` };
    for (const userinfo of userinfos) yield { input: `${scheme}://${userinfo}example.com/` };
    for (const path of paths) yield { input: `${scheme}:${path}` };
    for (const prefix of ['', '/', '//', '///', '\\\\', '/\\', ':']) yield { input: `${scheme}:${prefix}h/x` };
  }
  for (const host of hosts) {
    for (const port of [':', ':8080', ':443']) yield { input: `https://${host}${port}/` };
  }
  for (const base of bases) {
    for (const rel of relatives) yield { input: rel, base };
  }
  // Whole URLs put together from the pools above by a fixed pseudo-random
  // sequence, so that the parts meet in combinations no list spells out.
  // URL_DIFF_SEED and URL_DIFF_COUNT widen a local run; ctest uses the defaults.
  let seed = Number(process.env.URL_DIFF_SEED ?? 20240101);
  const count = Number(process.env.URL_DIFF_COUNT ?? 2000);
  const pick = (list) => {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return list[(seed >>> 8) % list.length];
  };
  const tails = ['', '?', '?a=b', '?a b\'c', '#', '#x y', '?q#f', '?\u00e4#\u00e4'];
  // The known differences with Node are left out of this part: "^", dot
  // segments in file and non-special URLs, file paths that begin like a
  // drive letter, references against opaque paths or empty queries, and a
  // space before "?" or "#" in an opaque path.
  const special = new Set(['http', 'https', 'ws', 'wss', 'ftp', 'file']);
  const dots = /\.\.|%2e/i;
  for (let made = 0; made < count;) {
    const scheme = pick(schemes);
    const slashes = pick(['//', '//', '/', '', '\\\\']);
    const input = `${scheme}:${slashes}${pick(userinfos)}${pick(hosts)}${pick(ports)}` +
      `${pick(paths)}${pick(tails)}`;
    const c = made % 4 === 3 ? { input: pick(relatives) + pick(tails), base: input } : { input };
    const all = c.input + (c.base ?? '');
    if (all.includes('^')) continue;
    if (c.base !== undefined && /\?(#|$)/.test(c.base)) continue;
    if (scheme === 'file') {
      if (dots.test(all)) continue;
      if (!/^(\/\/|\\\\)/.test(slashes) && /^[a-z][:|]./i.test(input.slice(5 + slashes.length))) continue;
    }
    if (!special.has(scheme)) {
      if (dots.test(all)) continue;
      if (!slashes.startsWith('/') && (c.base !== undefined || / [?#]/.test(c.input))) continue;
    }
    ++made;
    yield c;
  }
}

// ---- running both sides ------------------------------------------------------

const hex = (s) => Buffer.from(s, 'utf8').toString('hex');
const fields = ['href', 'protocol', 'username', 'password', 'host', 'hostname', 'port', 'pathname',
  'search', 'hash'];

function nodeParse(c) {
  try {
    const u = c.base === undefined ? new URL(c.input) : new URL(c.input, c.base);
    const out = {};
    for (const f of fields) out[f] = u[f];
    return out;
  } catch {
    return { failure: true };
  }
}

const cases = [];
const seen = new Set();
for (const c of [...generate(), ...knownDifferences]) {
  const key = JSON.stringify([c.input, c.base]);
  if (seen.has(key)) continue;
  seen.add(key);
  cases.push(c);
}

const lines = cases.map((c) => `${hex(c.input)} ${c.base === undefined ? '-' : hex(c.base)}`);
const run = spawnSync(binary, { input: lines.join('\n') + '\n', maxBuffer: 1 << 28 });
if (run.status !== 0) {
  console.error(`${binary} exited with ${run.status}: ${run.stderr}`);
  process.exit(1);
}
const ours = run.stdout.toString('utf8').split('\n');

const knownKeys = new Map(knownDifferences.map((k) => [JSON.stringify([k.input, k.base]), k]));
let mismatches = 0;
let noReparse = 0;
let staleKnown = 0;
const show = (c) => JSON.stringify(c.base === undefined ? c.input : [c.input, c.base]);
cases.forEach((c, i) => {
  const mine = JSON.parse(ours[i]);
  const mineFailed = 'failure' in mine || 'base_failure' in mine;
  if (!mineFailed && mine.reparses !== true) {
    ++noReparse;
    console.log(`href does not parse again to the same URL: ${show(c)} -> ${mine.href}`);
  }
  const known = knownKeys.get(JSON.stringify([c.input, c.base]));
  if (known) {
    const want = known.expect;
    const ok = want.failure ? mineFailed : !mineFailed && mine.href === want.href;
    if (!ok) {
      ++mismatches;
      console.log(`known difference not as the data says: ${show(c)} -> ${ours[i]}`);
    }
    const theirs = nodeParse(c);
    if ((want.failure && theirs.failure) || (!want.failure && theirs.href === want.href)) {
      ++staleKnown;
      console.log(`note: Node now agrees on the known difference ${show(c)}`);
    }
    return;
  }
  const theirs = nodeParse(c);
  if (theirs.failure || mineFailed) {
    if (!(theirs.failure && mineFailed)) {
      ++mismatches;
      if (mismatches <= 200) {
        console.log(`accept/reject: ${show(c)} node=${theirs.failure ? 'reject' : theirs.href} ours=${ours[i]}`);
      }
    }
    return;
  }
  for (const f of fields) {
    if (theirs[f] !== mine[f]) {
      ++mismatches;
      if (mismatches <= 200) {
        console.log(`${f}: ${show(c)} node=${JSON.stringify(theirs[f])} ours=${JSON.stringify(mine[f])}`);
      }
      break;
    }
  }
});

console.log(`corpus: ${cases.length} inputs (${handPicked.length} hand-picked, ` +
  `${knownDifferences.length} known differences); mismatches: ${mismatches}; ` +
  `hrefs not reparsing: ${noReparse}; stale known differences: ${staleKnown}`);
process.exit(mismatches === 0 && noReparse === 0 ? 0 : 1);

// The ping and live side windows against the real executable, outside a network namespace: nothing
// here scans, and the only address ever pinged is 127.0.0.1. Answers that need other devices are made
// up in the browser (page.route); the pages' own logic runs for real.
import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { ensureArtifactsDir, fetchToken, launchBrowser, startApp, waitUntil, within } from './harness.mjs';

const T = { timeout: 120000 };
const OK = 'rgb(26, 127, 75)';     // --ok
const WARN = 'rgb(192, 57, 43)';   // --warn
const MEASURE_FAIL = '측정 실패 — 인터넷 연결(또는 방화벽)을 확인하세요.';

let chrome;
before(async () => { chrome = await launchBrowser(); });
after(async () => { if (chrome) await chrome.close(); });

// Without a main page nothing sends heartbeats; the test sends them instead.
function keepAlive(app, t) {
  const h = setInterval(() => { fetch(app.origin + '/ping').catch(() => {}); }, 2000);
  t.after(() => clearInterval(h));
}

async function app(t, opts) {
  const a = await startApp(opts);
  t.after(() => a.stop());
  keepAlive(a, t);
  return { app: a, token: await fetchToken(a) };
}

async function newPage(t, size, opts = {}) {
  const context = await chrome.newContext({ viewport: size, ...opts });
  t.after(() => context.close().catch(() => {}));
  return { context, page: await context.newPage() };
}

const PING_SIZE = { width: 480, height: 560 };
const LIVE_SIZE = { width: 720, height: 680 };

const isPath = (p) => (url) => url.pathname === p;

function deferred() {
  let resolve;
  const promise = new Promise((r) => { resolve = r; });
  return { promise, resolve };
}

// ---- ping page ----

const logLines = (page) => page.$$eval('#log .line', (els) => els.map((e) => ({
  text: e.textContent, cls: e.className, color: getComputedStyle(e).color,
})));

const focusedId = (page) => page.evaluate(() => document.activeElement && document.activeElement.id);

test('ping page: heading, prefix, description, focus and the input rules', T, async (t) => {
  const { app: a } = await app(t);
  const { page } = await newPage(t, PING_SIZE);
  const seen = [];
  await page.route(isPath('/pingrun'), (route) => {
    seen.push(new URL(route.request().url()).searchParams);
    return route.fulfill({
      contentType: 'application/json; charset=utf-8',
      body: JSON.stringify({ ok: true, ip: 'x', sent: 4, recv: 4, alive: true, avg: 3, min: 1, max: 9 }),
    });
  });
  const base = '10.0.0';
  const token = 'tok &=+한';
  await page.goto(`${a.origin}/pingpage?base=${encodeURIComponent(base)}&t=${encodeURIComponent(token)}`);

  assert.equal(await page.title(), '핑 테스트');
  assert.equal(await page.textContent('h1'), '핑 테스트');
  assert.equal(await page.textContent('#prefix'), 'ping 10.0.0.');
  assert.equal(await page.textContent('#desc'),
    '대역 10.0.0. — 끝자리(1~254)만 입력하고 핑. 4번씩 보냅니다. 여러 번 연속 가능.');
  assert.equal(await page.textContent('#desc b'), '10.0.0.');
  assert.equal(await page.textContent('#go'), '핑');
  assert.deepEqual(await page.$eval('#last', (e) => [e.placeholder, e.inputMode, e.autocomplete]),
    ['끝자리 (예: 50)', 'numeric', 'off']);
  assert.equal(await focusedId(page), 'last');
  assert.deepEqual(await logLines(page), []);

  // Rejected values: the field keeps its text and only gets the focus back.
  for (const [value, how] of [
    ['0', 'click'], ['255', 'enter'], ['1234', 'click'], ['abc', 'enter'], ['', 'click'], ['   ', 'enter'],
    ['-1', 'click'], ['1.5', 'enter'], ['+7', 'click'], ['7a', 'enter'], ['0x7', 'click'], ['１', 'enter'],
  ]) {
    await page.fill('#last', value);
    if (how === 'click') {
      await page.click('#go');
    } else {
      await page.focus('#last');
      await page.keyboard.press('Enter');
    }
    assert.equal(await focusedId(page), 'last', `focus after ${JSON.stringify(value)}`);
    assert.equal(await page.inputValue('#last'), value);
    assert.deepEqual(await logLines(page), [], `no line for ${JSON.stringify(value)}`);
  }
  await page.waitForTimeout(200);
  assert.equal(seen.length, 0, 'nothing was requested');

  // " 7 " is trimmed; the token and the address travel URL-encoded.
  await page.fill('#last', ' 7 ');
  await page.focus('#go');
  await page.click('#go');
  await waitUntil(async () => (await logLines(page))[0]?.cls === 'line ok', { what: 'the answer' });
  assert.equal(await page.inputValue('#last'), '');
  assert.equal(await focusedId(page), 'last');
  assert.equal(seen.length, 1);
  assert.equal(seen[0].get('ip'), '10.0.0.7');
  assert.equal(seen[0].get('t'), token);
  assert.deepEqual((await logLines(page)).map((l) => l.text),
    ['✓ 10.0.0.7   응답 4/4   ·   평균 3ms (최소 1 / 최대 9)']);

  // Leading zeros and the edges of the range.
  for (const v of ['007', '1', '254']) {
    await page.fill('#last', v);
    await page.keyboard.press('Enter');
  }
  // A line shows before its request goes out, so the route may not have
  // seen the last one yet.
  await waitUntil(async () => (await logLines(page)).length === 4 && seen.length === 4,
    { what: 'four lines and four requests' });
  assert.deepEqual(seen.slice(1).map((q) => q.get('ip')), ['10.0.0.7', '10.0.0.1', '10.0.0.254']);
});

test('ping page: base and answers are shown as text', T, async (t) => {
  const { app: a } = await app(t);
  const { page } = await newPage(t, PING_SIZE);
  await page.route(isPath('/pingrun'), (route) => route.fulfill({
    contentType: 'application/json',
    body: JSON.stringify({ ok: true, alive: true, sent: '<i>4</i>', recv: '<b>4</b>', avg: '&amp;', min: '"', max: '<' }),
  }));
  const base = '<img src=x onerror="window.__x=1">&"';
  await page.goto(`${a.origin}/pingpage?base=${encodeURIComponent(base)}`);
  assert.equal(await page.textContent('#prefix'), `ping ${base}.`);
  assert.equal(await page.textContent('#desc b'), `${base}.`);
  await page.fill('#last', '5');
  await page.keyboard.press('Enter');
  await waitUntil(async () => (await logLines(page))[0]?.cls === 'line ok', { what: 'the answer' });
  assert.equal((await logLines(page))[0].text,
    `✓ ${base}.5   응답 <b>4</b>/<i>4</i>   ·   평균 &amp;ms (최소 " / 최대 <)`);
  assert.equal(await page.$$eval('img, i, b:not(#desc > b)', (e) => e.length), 0);
  assert.equal(await page.evaluate(() => window.__x), undefined);
});

test('ping page: a real ping of 127.0.0.1, several in a row, newest first', T, async (t) => {
  const { app: a, token } = await app(t);
  const { page } = await newPage(t, PING_SIZE);
  const asked = [];
  page.on('request', (r) => { if (new URL(r.url()).pathname === '/pingrun') asked.push(r.url()); });
  await page.goto(`${a.origin}/pingpage?base=127.0.0&t=${encodeURIComponent(token)}`);

  for (let i = 0; i < 3; i++) {
    await page.fill('#last', '1');
    await page.keyboard.press('Enter');
  }
  // All three start at once: each is running before any answer is back (four echoes take seconds).
  await waitUntil(() => asked.length === 3, { what: 'three requests' });
  const running = await logLines(page);
  assert.deepEqual(running.map((l) => l.text), Array(3).fill('… 127.0.0.1 핑 중'));

  const SUCCESS = /^✓ 127\.0\.0\.1   응답 4\/4   ·   평균 (\d+)ms \(최소 (\d+) \/ 최대 (\d+)\)$/;
  await waitUntil(async () => (await logLines(page)).every((l) => l.text.startsWith('✓ ')),
    { timeout: 30000, what: 'three answers' });
  for (const l of await logLines(page)) {
    const m = SUCCESS.exec(l.text);
    assert.ok(m, l.text);
    const [avg, min, max] = m.slice(1).map(Number);
    assert.ok(min <= avg && avg <= max, l.text);
    assert.equal(l.cls, 'line ok');
    assert.equal(l.color, OK);
  }
});

test('ping page: no-answer and error lines', T, async (t) => {
  const { app: a, token } = await app(t);
  const { page } = await newPage(t, PING_SIZE);
  const ping = async (value) => {
    await page.fill('#last', value);
    await page.keyboard.press('Enter');
  };
  const settled = () => waitUntil(async () => (await logLines(page)).every((l) => !l.text.startsWith('… ')),
    { timeout: 20000, what: 'every answer' });

  // The guard refuses a wrong token with its 401 JSON answer: shown as no answer, nothing pinged.
  await page.goto(`${a.origin}/pingpage?base=127.0.0&t=wrong`);
  await ping('1');
  await settled();
  assert.deepEqual(await logLines(page), [{ text: '✕ 127.0.0.1   무응답 (0/4)', cls: 'line fail', color: WARN }]);

  // An address the server rejects ("잘못된 IP") is also a no-answer line.
  await page.goto(`${a.origin}/pingpage?base=127.0.00&t=${encodeURIComponent(token)}`);
  await ping('1');
  await settled();
  assert.equal((await logLines(page))[0].text, '✕ 127.0.00.1   무응답 (0/4)');

  // Made-up answers: the recv figure, a missing one, non-JSON and a broken request.
  await page.goto(`${a.origin}/pingpage?base=127.0.0&t=${encodeURIComponent(token)}`);
  const answers = {
    11: { body: JSON.stringify({ ok: true, ip: '127.0.0.11', sent: 4, recv: 0, alive: false, avg: 0, min: 0, max: 0 }) },
    12: { body: JSON.stringify({ ok: false, recv: 3, alive: true }) },
    13: { body: JSON.stringify({ ok: true, alive: false }) },
    14: { body: 'null' },
    15: { body: '<html>not json</html>' },
    16: { abort: true },
    17: { status: 500, body: '' },
  };
  const pingrun = isPath('/pingrun');
  await page.route(pingrun, (route) => {
    const n = new URL(route.request().url()).searchParams.get('ip').split('.')[3];
    const a2 = answers[n];
    if (a2.abort) return route.abort('failed');
    return route.fulfill({ status: a2.status || 200, contentType: 'application/json', body: a2.body });
  });
  for (const n of Object.keys(answers)) await ping(n);
  await settled();
  assert.deepEqual(await logLines(page), [
    { text: '✕ 127.0.0.17   오류(메인 창이 닫혔을 수 있음)', cls: 'line fail', color: WARN },
    { text: '✕ 127.0.0.16   오류(메인 창이 닫혔을 수 있음)', cls: 'line fail', color: WARN },
    { text: '✕ 127.0.0.15   오류(메인 창이 닫혔을 수 있음)', cls: 'line fail', color: WARN },
    { text: '✕ 127.0.0.14   무응답 (0/4)', cls: 'line fail', color: WARN },
    { text: '✕ 127.0.0.13   무응답 (0/4)', cls: 'line fail', color: WARN },
    { text: '✕ 127.0.0.12   무응답 (3/4)', cls: 'line fail', color: WARN },
    { text: '✕ 127.0.0.11   무응답 (0/4)', cls: 'line fail', color: WARN },
  ]);
  await page.unroute(pingrun);

  // The server is gone: the executable was ended.
  a.proc.kill('SIGKILL');
  await a.waitExit(5000);
  await ping('1');
  await settled();
  assert.equal((await logLines(page))[0].text, '✕ 127.0.0.1   오류(메인 창이 닫혔을 수 있음)');
});

test('ping page: answers replace their own line whatever order they come in', T, async (t) => {
  const { app: a } = await app(t);
  const { page } = await newPage(t, PING_SIZE);
  const held = new Map();
  await page.route(isPath('/pingrun'), (route) => {
    const ip = new URL(route.request().url()).searchParams.get('ip');
    const d = deferred();
    held.set(ip, d);
    return d.promise.then((body) => route.fulfill({ contentType: 'application/json', body: JSON.stringify(body) }));
  });
  await page.goto(`${a.origin}/pingpage?base=10.1.2`);
  for (const n of ['10', '20', '30']) {
    await page.fill('#last', n);
    await page.keyboard.press('Enter');
  }
  await waitUntil(() => held.size === 3, { what: 'three requests' });
  const texts = async () => (await logLines(page)).map((l) => l.text);
  assert.deepEqual(await texts(), ['… 10.1.2.30 핑 중', '… 10.1.2.20 핑 중', '… 10.1.2.10 핑 중']);
  held.get('10.1.2.20').resolve({ ok: true, sent: 4, recv: 2, alive: true, avg: 5, min: 4, max: 6 });
  await waitUntil(async () => (await texts())[1].startsWith('✓'), { what: 'the middle answer' });
  held.get('10.1.2.10').resolve({ ok: true, sent: 4, recv: 0, alive: false });
  held.get('10.1.2.30').resolve({ ok: true, sent: 4, recv: 4, alive: true, avg: 0, min: 0, max: 1 });
  await waitUntil(async () => (await texts()).every((s) => !s.startsWith('…')), { what: 'all answers' });
  assert.deepEqual(await texts(), [
    '✓ 10.1.2.30   응답 4/4   ·   평균 0ms (최소 0 / 최대 1)',
    '✓ 10.1.2.20   응답 2/4   ·   평균 5ms (최소 4 / 최대 6)',
    '✕ 10.1.2.10   무응답 (0/4)',
  ]);
});

// ---- live page ----

const tableRows = (page, body) => page.$$eval(`#${body} tr`, (trs) => trs.map((tr) =>
  [...tr.cells].map((td) => (td.querySelector('.hi') ? '!' : '') + td.textContent)));

// The pointer is moved off first so no hover colour gets in the way.
const liveState = async (page) => (await page.mouse.move(1, 1), page.evaluate(() => ({
  toggle: document.getElementById('toggle').textContent,
  stop: getComputedStyle(document.getElementById('toggle')).backgroundColor,
  summary: !document.getElementById('sumBox').hidden && getComputedStyle(document.getElementById('sumBox')).display !== 'none',
  speed: document.getElementById('speedOut').textContent,
})));

test('live page: layout, no survey, and a rejected token', T, async (t) => {
  const { app: a, token } = await app(t);
  const { page } = await newPage(t, LIVE_SIZE);
  const lives = [];
  page.on('response', (r) => { if (new URL(r.url()).pathname === '/live') lives.push(r.status()); });

  await page.goto(`${a.origin}/livepage?t=${encodeURIComponent(token)}&site=x&mode=watch`);
  assert.equal(await page.title(), '실시간 감시');
  assert.equal(await page.textContent('h1'), '실시간 감시');
  assert.equal(await page.textContent('.sub'), '프로그램 실행 중에만 동작 · 창을 닫으면 사라집니다(기록 안 남음)');
  assert.equal(await page.textContent('label[for=interval]'), '주기');
  assert.deepEqual(await page.$$eval('#interval option', (os) => os.map((o) => [o.value, o.textContent, o.selected])),
    [['3000', '3초', false], ['5000', '5초', true], ['10000', '10초', false]]);
  assert.equal(await page.textContent('#speedBtn'), '인터넷 속도측정');
  assert.deepEqual(await page.$$eval('#devTbl th', (e) => e.map((x) => x.textContent)),
    ['IP', '이름', '상태', '응답(ms)', '끊김']);
  assert.deepEqual(await page.$$eval('#sumTbl th', (e) => e.map((x) => x.textContent)),
    ['IP', '이름', '가동률', '끊김', '평균ms', '최소/최대']);
  assert.equal(await page.textContent('#sumBox h2'), '감시 요약');
  assert.equal(await page.textContent('#saveBtn'), '요약 저장(txt)');

  // Watching from the start; the store holds no survey, so "/live" answers an empty list.
  assert.deepEqual(await liveState(page), { toggle: '감시 중지', stop: WARN, summary: false, speed: '—' });
  await waitUntil(async () => (await tableRows(page, 'devBody'))[0][0] === '장비가 없습니다.',
    { what: 'the empty answer' });
  await waitUntil(() => lives.length >= 1, { what: 'the poll' });
  assert.deepEqual(lives, [200]);
  // Stopping with no device ever seen shows no summary.
  await page.click('#toggle');
  assert.deepEqual(await liveState(page), { toggle: '감시 시작', stop: 'rgb(31, 111, 235)', summary: false, speed: '—' });

  // A wrong token: the guard's answers are ignored, the first row stays.
  lives.length = 0;
  await page.goto(`${a.origin}/livepage?t=wrong&mode=watch`);
  await waitUntil(() => lives.length >= 1, { what: 'a refused poll' });
  assert.equal(lives[0], 401);
  await page.waitForTimeout(300);
  assert.deepEqual(await tableRows(page, 'devBody'), [['‘감시 시작’을 누르면 장비 상태가 표시됩니다.']]);
  await page.click('#toggle');
  assert.equal((await liveState(page)).summary, false);
});

// Polls answered by a script. Per device: [ip, host, kind, states], a state being an ms figure when
// alive (-1: alive without a time), false when down, null when the device is missing from that poll.
const DEVICES = [
  ['127.0.0.20', 'SW-20', '네트워크', [1, false, 2, false, 2]],
  ['127.0.0.5', 'PRN-5', '프린터', [2, 3, false, false, 4]],
  ['127.0.0.12', '<b>x&"y</b>', 'PC', [10, false, 11, false, 12]],
  ['127.0.0.7', '-', 'CCTV', [false, false, false, false, false]],
  ['127.0.0.3', '', '', [-1, -1, -1, -1, -1]],
  ['::1', 'localhost', '기타', [null, null, 0, 0, 0]],
  ['127.0.0.9', '', '프린터(추정)', [5, 7, null, null, null]],
];

function pollAnswer(i) {
  const list = [];
  for (const [ip, host, kind, states] of DEVICES) {
    const s = states[i];
    if (s === null) continue;
    list.push({ ip, host, kind, alive: s !== false, ms: s === false ? -1 : s });
  }
  return { ok: true, list };
}

// Serves the queued answers to "/live" in order; a queued function gets the route.
async function scriptLive(page) {
  const queue = [];
  const requests = [];
  await page.route(isPath('/live'), (route) => {
    requests.push(route.request().url());
    const next = queue.shift();
    if (next === undefined) return route.abort('failed');
    if (typeof next === 'function') return next(route);
    return route.fulfill({ status: next.status || 200, contentType: 'application/json', body: next.body ?? JSON.stringify(next) });
  });
  return { queue, requests };
}

// Records every redraw of the device table and every setting of the summary box's hidden state
// (with whether the box was hidden just before).
function recordLive() {
  document.addEventListener('DOMContentLoaded', () => {
    window.__log = [];
    new MutationObserver((rs) => rs.forEach(() => window.__log.push({ table: true }))).observe(
      document.getElementById('devBody'), { childList: true });
    new MutationObserver((rs) => rs.forEach((r) => window.__log.push({ wasHidden: r.oldValue !== null }))).observe(
      document.getElementById('sumBox'), { attributes: true, attributeFilter: ['hidden'], attributeOldValue: true });
  });
}
const liveLog = (page) => page.evaluate(() => window.__log);
const redraws = async (page) => (await liveLog(page)).filter((e) => e.table).length;

test('live page: statistics, table, summary and saving over a scripted watch', T, async (t) => {
  const { app: a, token } = await app(t);
  const { context, page } = await newPage(t, LIVE_SIZE, { timezoneId: 'Asia/Seoul' });
  const START = new Date('2025-03-04T09:05:07+09:00').getTime();
  await context.clock.install({ time: START - 1000 });
  await context.clock.pauseAt(START);
  await context.addInitScript(recordLive);
  const live = await scriptLive(page);
  let advanced = 0;
  const run = async (ms) => { await context.clock.runFor(ms); advanced += ms; };
  // One more tick of the interval; another while the page was still busy with the last answer.
  const tick = async (ms = 5000) => {
    const before = live.requests.length;
    for (let i = 0; i < 5; i++) {
      await run(ms);
      const ok = await waitUntil(() => live.requests.length > before, { timeout: 1500, what: 'the next poll' })
        .catch(() => false);
      if (ok) return;
    }
    throw new Error('no poll after five ticks');
  };
  const drawn = (n) => waitUntil(async () => (await redraws(page)) >= n, { what: `redraw ${n}` });

  live.queue.push(pollAnswer(0));
  const site = '한빛 의원&1';
  await page.goto(`${a.origin}/livepage?t=${encodeURIComponent(token)}&site=${encodeURIComponent(site)}`);
  await drawn(1);
  assert.equal(new URL(live.requests[0]).searchParams.get('t'), token);
  assert.deepEqual(await tableRows(page, 'devBody'), [
    ['127.0.0.3', '-', '● UP', '-', '0'],
    ['127.0.0.5', 'PRN-5', '● UP', '2', '0'],
    ['127.0.0.7', 'CCTV', '● DOWN', '-', '0'],
    ['127.0.0.9', '프린터(추정)', '● UP', '5', '0'],
    ['127.0.0.12', '<b>x&"y</b>', '● UP', '10', '0'],
    ['127.0.0.20', 'SW-20', '● UP', '1', '0'],
  ]);
  assert.deepEqual(await page.$$eval('#devBody td:nth-child(3)', (e) => e.map((x) => getComputedStyle(x).color)),
    [OK, OK, WARN, OK, OK, OK]);

  // Poll 2; then a refused poll, a failed one and one without a list, none of them counted.
  live.queue.push(pollAnswer(1),
    { status: 401, body: '{"ok":false,"err":"unauthorized"}' },
    (route) => route.abort('failed'),
    { ok: true });
  await tick();
  await drawn(2);
  for (let i = 0; i < 3; i++) await tick();
  live.queue.push(pollAnswer(2));
  await tick();
  await drawn(3);
  assert.equal(await redraws(page), 3);
  assert.deepEqual(await tableRows(page, 'devBody'), [
    ['::1', 'localhost', '● UP', '0', '0'],
    ['127.0.0.3', '-', '● UP', '-', '0'],
    ['127.0.0.5', 'PRN-5', '● DOWN', '-', '!1'],
    ['127.0.0.7', 'CCTV', '● DOWN', '-', '0'],
    ['127.0.0.12', '<b>x&"y</b>', '● UP', '11', '!1'],
    ['127.0.0.20', 'SW-20', '● UP', '2', '!1'],
  ]);

  // Poll 4 is held: ticks meanwhile send nothing.
  const hold = deferred();
  live.queue.push((route) => hold.promise.then(() =>
    route.fulfill({ contentType: 'application/json', body: JSON.stringify(pollAnswer(3)) })));
  await tick();
  const asked = live.requests.length;
  await run(5000);
  await run(5000);
  await page.waitForTimeout(200);
  assert.equal(live.requests.length, asked, 'no second poll while one is outstanding');
  hold.resolve();
  await drawn(4);
  live.queue.push(pollAnswer(4));
  await tick();
  await drawn(5);
  assert.equal(await page.$$eval('#devBody b, #devBody img', (e) => e.length), 0);

  await page.click('#toggle');
  const stopAt = START + advanced;
  const clock = (ms) => new Date(ms).toLocaleTimeString('en-GB', { timeZone: 'Asia/Seoul', hour12: false });
  assert.deepEqual(await liveState(page), { toggle: '감시 시작', stop: 'rgb(31, 111, 235)', summary: true, speed: '—' });
  assert.equal(await page.textContent('#sumLine'),
    `구간 09:05:07~${clock(stopAt)} (${Math.round(advanced / 1000)}초) · 점검 5회 · 장비 7대 · 끊김 최다: 127.0.0.12 (2회)`);
  const SUMMARY = [
    ['::1', 'localhost', '100%', '0', '0', '0 / 0'],
    ['127.0.0.3', '-', '100%', '0', '-', '-'],
    ['127.0.0.5', 'PRN-5', '!60%', '!1', '3', '2 / 4'],
    ['127.0.0.7', 'CCTV', '!0%', '0', '-', '-'],
    ['127.0.0.9', '프린터(추정)', '100%', '0', '6', '5 / 7'],
    ['127.0.0.12', '<b>x&"y</b>', '!60%', '!2', '11', '10 / 12'],
    ['127.0.0.20', 'SW-20', '!60%', '!2', '2', '1 / 2'],
  ];
  assert.deepEqual(await tableRows(page, 'sumBody'), SUMMARY);
  assert.equal(await page.$eval('#sumBody tr:nth-child(3) td:nth-child(3) .hi', (e) => getComputedStyle(e).color), WARN);
  assert.equal(await page.$$eval('#sumBody b', (e) => e.length), 0);
  assert.equal(await page.textContent('#saveMsg'), '');
  await run(5000);
  await page.waitForTimeout(200);
  assert.equal(live.requests.length, asked + 1, 'no polls after stopping');

  // Save: the text, then the outcomes of the request.
  const saves = [];
  const replies = [];
  await page.route(isPath('/savemon'), async (route) => {
    const r = route.request();
    saves.push({ url: r.url(), method: r.method(), type: r.headers()['content-type'], body: r.postData() });
    const next = replies.shift();
    if (typeof next === 'function') return next(route);
    return route.fulfill({ contentType: 'application/json', body: next });
  });
  const msg = () => page.$eval('#saveMsg', (e) => [e.textContent, getComputedStyle(e).color]);
  const saveHold = deferred();
  replies.push((route) => saveHold.promise.then(() => route.fulfill({
    contentType: 'application/json', body: JSON.stringify({ ok: true, path: 'C:\\Users\\a\\Desktop\\<x>.txt' }) })));
  await run(2000);
  const saveAt = START + advanced;
  await page.click('#saveBtn');
  await waitUntil(() => saves.length === 1, { what: 'the save request' });
  assert.equal((await msg())[0], '저장 중...');
  saveHold.resolve();
  await waitUntil(async () => (await msg())[0] !== '저장 중...', { what: 'the save answer' });
  assert.deepEqual(await msg(), ['저장됨 → C:\\Users\\a\\Desktop\\<x>.txt', 'rgb(91, 107, 122)']);
  const q = new URL(saves[0].url).searchParams;
  assert.deepEqual([q.get('t'), q.get('site'), saves[0].method, saves[0].type],
    [token, site, 'POST', 'text/plain; charset=utf-8']);
  assert.equal(saves[0].url.includes('site=' + encodeURIComponent(site)), true);
  assert.equal(saves[0].body, [
    '[실시간 감시 요약] 한빛 의원&1',
    `구간: 09:05:07 ~ ${clock(saveAt)}  (점검 5회)`,
    '장비: 7대',
    '',
    'IP\t이름\t가동률\t끊김\t평균ms\t최소/최대',
    '::1\tlocalhost\t100%\t0\t0\t0/0',
    '127.0.0.3\t-\t100%\t0\t-\t-',
    '127.0.0.5\tPRN-5\t60%\t1\t3\t2/4',
    '127.0.0.7\tCCTV\t0%\t0\t-\t-',
    '127.0.0.9\t프린터(추정)\t100%\t0\t6\t5/7',
    '127.0.0.12\t<b>x&"y</b>\t60%\t2\t11\t10/12',
    '127.0.0.20\tSW-20\t60%\t2\t2\t1/2',
  ].join('\r\n'));

  for (const [reply, expected] of [
    ['{"ok":false,"err":"디스크가 가득 찼습니다"}', ['저장 실패: 디스크가 가득 찼습니다', WARN]],
    ['{"ok":false}', ['저장 실패: ', WARN]],
    ['not json', ['저장 실패', WARN]],
    [(route) => route.abort('failed'), ['저장 실패', WARN]],
    ['{"ok":true,"path":"/d/a.txt"}', ['저장됨 → /d/a.txt', 'rgb(91, 107, 122)']],
  ]) {
    replies.push(reply);
    const n = saves.length;
    await page.click('#saveBtn');
    await waitUntil(async () => saves.length > n && (await msg())[0] !== '저장 중...', { what: 'a save answer' });
    assert.deepEqual(await msg(), expected);
  }

  // Starting again clears everything: one poll, one device.
  live.queue.push({ ok: true, list: [{ ip: '127.0.0.20', host: 'SW-20', kind: '', alive: true, ms: 4 }] });
  const startedAt = START + advanced;
  await page.click('#toggle');
  assert.equal((await liveState(page)).summary, false);
  await drawn(6);
  assert.deepEqual(await tableRows(page, 'devBody'), [['127.0.0.20', 'SW-20', '● UP', '4', '0']]);

  // Changing the interval while watching stops (summary shown) and starts again (hidden, cleared);
  // the new interval is used from then on.
  const mark = (await liveLog(page)).length;
  await page.selectOption('#interval', '3000');
  const box = (await liveLog(page)).slice(mark).filter((e) => 'wasHidden' in e).map((e) => e.wasHidden);
  assert.deepEqual(box, [true, false], 'shown, then hidden again');
  assert.deepEqual(await liveState(page), { toggle: '감시 중지', stop: WARN, summary: false, speed: '—' });
  assert.equal(await page.textContent('#sumLine'),
    `구간 ${clock(startedAt)}~${clock(START + advanced)} (0초) · 점검 1회 · 장비 1대 · 끊김 없음`);
  const restartAt = START + advanced;
  await waitUntil(() => live.requests.length === asked + 3, { what: 'the poll at once after the restart' });
  await page.waitForTimeout(300); // that poll found nothing queued and failed
  live.queue.push({ ok: true, list: [{ ip: '127.0.0.20', host: 'SW-20', kind: '', alive: false, ms: -1 }] });
  await run(2999);
  await page.waitForTimeout(300);
  assert.equal(live.requests.length, asked + 3, 'no tick before 3 s');
  await run(1);
  await waitUntil(() => live.requests.length === asked + 4, { what: 'the tick at 3 s' });
  await drawn(7);
  await page.click('#toggle');
  const end = START + advanced;
  assert.equal(await page.textContent('#sumLine'), `구간 ${clock(restartAt)}~${clock(end)} ` +
    `(${Math.round((end - restartAt) / 1000)}초) · 점검 1회 · 장비 1대 · 끊김 없음`);
  assert.deepEqual(await tableRows(page, 'sumBody'), [['127.0.0.20', 'SW-20', '!0%', '0', '-', '-']]);

  // Not watching: a new choice changes nothing until the next start.
  const n = live.requests.length;
  await page.selectOption('#interval', '10000');
  await run(10000);
  assert.equal(live.requests.length, n);
  assert.equal((await liveState(page)).toggle, '감시 시작');
});

test('live page: saving to the Desktop through the real endpoint, without a client name', T, async (t) => {
  const { app: a, token } = await app(t);
  const { page } = await newPage(t, LIVE_SIZE);
  const live = await scriptLive(page);
  live.queue.push({ ok: true, list: [{ ip: '10.0.0.4', host: '-', kind: 'NAS', alive: true, ms: 3 }] });
  await page.goto(`${a.origin}/livepage?t=${encodeURIComponent(token)}&site=`);
  await waitUntil(async () => (await tableRows(page, 'devBody'))[0][0] === '10.0.0.4', { what: 'the first poll' });
  await page.click('#toggle');
  const before = new Date();
  await page.click('#saveBtn');
  await waitUntil(async () => (await page.textContent('#saveMsg')).startsWith('저장됨 → '),
    { timeout: 15000, what: 'the save' });
  const after = new Date();
  const desk = path.join(a.home, 'Desktop');
  const files = await readdir(desk);
  assert.equal(files.length, 1);
  const p2 = (x) => String(x).padStart(2, '0');
  const stamp = (d) => `${d.getFullYear()}${p2(d.getMonth() + 1)}${p2(d.getDate())}_${p2(d.getHours())}${p2(d.getMinutes())}`;
  assert.ok([stamp(before), stamp(after)].map((s) => `실시간감시요약_미지정_${s}.txt`).includes(files[0]), files[0]);
  assert.equal(await page.textContent('#saveMsg'), '저장됨 → ' + path.join(desk, files[0]));
  const bytes = await readFile(path.join(desk, files[0]));
  assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  const lines = bytes.subarray(3).toString('utf8').split('\r\n');
  assert.equal(lines[0], '[실시간 감시 요약] (거래처 미지정)');
  assert.match(lines[1], /^구간: \d\d:\d\d:\d\d ~ \d\d:\d\d:\d\d  \(점검 1회\)$/);
  assert.deepEqual(lines.slice(2), ['장비: 1대', '', 'IP\t이름\t가동률\t끊김\t평균ms\t최소/최대', '10.0.0.4\tNAS\t100%\t0\t3\t3/3']);
});

// n devices of a /24, all up.
function upList(n) {
  return {
    ok: true,
    list: Array.from({ length: n }, (_, i) => ({ ip: `127.0.0.${i + 1}`, host: `DEV-${i + 1}`, kind: 'PC', alive: true, ms: 2 })),
  };
}

const devFrame = (page) => page.evaluate(() => {
  const w = document.getElementById('devWrap');
  const rows = [...document.querySelectorAll('#devBody tr')];
  return {
    bottom: Math.round(w.getBoundingClientRect().bottom), height: Math.round(w.getBoundingClientRect().height),
    window: window.innerHeight, pageScrolls: document.scrollingElement.scrollHeight > window.innerHeight,
    rows: rows.length, shown: rows.filter((r) => r.getBoundingClientRect().bottom <= w.getBoundingClientRect().bottom).length,
  };
});

test('live page: the device table reaches down to the bottom of the window', T, async (t) => {
  const { app: a, token } = await app(t);
  const { page } = await newPage(t, { width: 1920, height: 1000 });
  let answer = upList(22);
  await page.route(isPath('/live'), (route) => route.fulfill({ contentType: 'application/json', body: JSON.stringify(answer) }));
  await page.goto(`${a.origin}/livepage?t=${encodeURIComponent(token)}&site=x`);
  await waitUntil(async () => (await devFrame(page)).rows === 22, { what: 'the first poll' });
  // A maximised window holds the 22 devices of a clinic.
  assert.deepEqual(await devFrame(page).then((f) => [f.rows, f.shown, f.pageScrolls]), [22, 22, false]);
  await page.screenshot({ path: path.join(await ensureArtifactsDir(), 'live-1920.png') });

  // With more devices than fit, the table ends 24 px (the page's bottom padding) above the window's edge
  // and scrolls inside; the page itself does not scroll. A tiny window keeps 330 px.
  answer = upList(80);
  await page.evaluate(() => document.getElementById('interval').dispatchEvent(new Event('change')));
  await waitUntil(async () => (await devFrame(page)).rows === 80, { what: 'the longer answer' });
  for (const [width, height] of [[1920, 1000], [1366, 690], [720, 680], [480, 420]]) {
    await page.setViewportSize({ width, height });
    // The page refits in its resize handler, which runs in the next frame, not before setViewportSize returns.
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    const f = await devFrame(page);
    if (height > 500) {
      assert.ok(Math.abs(f.bottom - (height - 24)) <= 1, `${width}x${height}: bottom at ${f.bottom}`);
      assert.equal(f.pageScrolls, false, `${width}x${height}`);
    } else {
      assert.equal(f.height, 330, `${width}x${height}`);
    }
    assert.ok(f.shown < f.rows, `${width}x${height}: the rest scrolls into view`);
  }
});

const CLOCK0 = new Date('2025-03-04T09:05:07+09:00').getTime();

// Advances the paused clock tick by tick until the page asks "/live" again; the poll starts at the end
// of the last tick.
async function nextPoll(context, requests) {
  const before = requests.length;
  for (let i = 0; i < 5; i++) {
    await context.clock.runFor(5000);
    const ok = await waitUntil(() => requests.length > before, { timeout: 1500, what: 'the next poll' }).catch(() => false);
    if (ok) return;
  }
  throw new Error('no poll after five ticks');
}

const NO_ANSWER = '서버 응답 없음 — 감시를 계속할 수 없습니다';
const SUB = 'rgb(91, 107, 122)';   // --sub

const pollState = (page) => page.evaluate(() => {
  const m = document.getElementById('pollMsg');
  return {
    msg: m.hidden || getComputedStyle(m).display === 'none' ? null : m.textContent,
    colours: [...document.querySelectorAll('#devBody td.st')].map((td) => getComputedStyle(td).color),
    polls: S.polls,
  };
});

test('live page: unanswered polls are announced and the states greyed until answers come back', T, async (t) => {
  const { app: a, token } = await app(t);
  const { context, page } = await newPage(t, LIVE_SIZE);
  await context.clock.install({ time: CLOCK0 - 1000 });
  await context.clock.pauseAt(CLOCK0);
  await context.addInitScript(recordLive);
  const live = await scriptLive(page);
  const two = { ok: true, list: [
    { ip: '127.0.0.5', host: 'PRN-5', kind: '프린터', alive: true, ms: 2 },
    { ip: '127.0.0.9', host: '-', kind: 'NAS', alive: false, ms: -1 },
  ] };
  const shown = [['127.0.0.5', 'PRN-5', '● UP', '2', '0'], ['127.0.0.9', 'NAS', '● DOWN', '-', '0']];
  live.queue.push(two);
  await page.goto(`${a.origin}/livepage?t=${encodeURIComponent(token)}&site=x`);
  await waitUntil(async () => (await redraws(page)) === 1, { what: 'the first answer' });
  assert.deepEqual(await pollState(page), { msg: null, colours: [OK, WARN], polls: 1 });
  const msgColour = await page.$eval('#pollMsg', (e) => getComputedStyle(e).color);
  assert.equal(msgColour, WARN);

  let polls = 1;
  for (const [what, answer] of [
    ['a failed request', (route) => route.abort('failed')],
    ['a refused connection', (route) => route.abort('connectionrefused')],
    ['an HTTP error', { status: 500, body: 'Internal Server Error' }],
    ['the guard refusing the token', { status: 401, body: '{"ok":false,"err":"unauthorized"}' }],
    ['an answer that is not JSON', { body: '<html>busy</html>' }],
  ]) {
    live.queue.push(answer);
    await nextPoll(context, live.requests);
    await waitUntil(async () => (await pollState(page)).msg !== null, { what: `the message after ${what}` });
    // The last states stay, greyed, and nothing is counted.
    assert.deepEqual(await pollState(page), { msg: NO_ANSWER, colours: [SUB, SUB], polls }, what);
    assert.deepEqual(await tableRows(page, 'devBody'), shown, what);
    if (polls === 1) await page.screenshot({ path: path.join(await ensureArtifactsDir(), 'live-no-answer.png') });
    // An answer without a list is ignored: the message stays.
    live.queue.push({ ok: true });
    await nextPoll(context, live.requests);
    await page.waitForTimeout(200);
    assert.equal((await pollState(page)).msg, NO_ANSWER, what);
    // The next answer clears it.
    live.queue.push(two);
    await nextPoll(context, live.requests);
    polls++;
    await waitUntil(async () => (await pollState(page)).polls === polls, { what: `the answer after ${what}` });
    assert.deepEqual(await pollState(page), { msg: null, colours: [OK, WARN], polls }, what);
  }

  // A poll left unanswered for 20 s: announced while it is still waiting, cleared by its late answer.
  const hold = deferred();
  live.queue.push((route) => hold.promise.then(() =>
    route.fulfill({ contentType: 'application/json', body: JSON.stringify(two) })));
  await nextPoll(context, live.requests);
  const asked = live.requests.length;
  await context.clock.runFor(19000);
  await page.waitForTimeout(200);
  assert.equal((await pollState(page)).msg, null, 'not yet after 19 s');
  await context.clock.runFor(1000);
  await waitUntil(async () => (await pollState(page)).msg === NO_ANSWER, { what: 'the message after 20 s' });
  assert.equal(live.requests.length, asked, 'still one poll outstanding');
  hold.resolve();
  await waitUntil(async () => (await pollState(page)).msg === null, { what: 'the late answer' });
  assert.equal((await pollState(page)).polls, polls + 1);

  // Stopping clears the message; the summary is shown as usual.
  live.queue.push((route) => route.abort('failed'));
  await nextPoll(context, live.requests);
  await waitUntil(async () => (await pollState(page)).msg === NO_ANSWER, { what: 'the message again' });
  await page.click('#toggle');
  assert.equal((await pollState(page)).msg, null);
  assert.equal((await liveState(page)).summary, true);
});

test('live page: the server gone, then answers again', T, async (t) => {
  const { app: a, token } = await app(t);
  const { context, page } = await newPage(t, LIVE_SIZE);
  await context.clock.install({ time: CLOCK0 - 1000 });
  await context.clock.pauseAt(CLOCK0);
  const requests = [];
  page.on('request', (r) => { if (new URL(r.url()).pathname === '/live') requests.push(r.url()); });
  await page.goto(`${a.origin}/livepage?t=${encodeURIComponent(token)}&site=x`);
  await waitUntil(async () => (await tableRows(page, 'devBody'))[0][0] === '장비가 없습니다.', { what: 'the real answer' });
  assert.equal((await pollState(page)).msg, null);

  await a.stop();
  await nextPoll(context, requests);
  await waitUntil(async () => (await pollState(page)).msg === NO_ANSWER, { what: 'the message' });
  assert.deepEqual(await tableRows(page, 'devBody'), [['장비가 없습니다.']]);

  // Answers again (made up: the process is gone).
  await page.route(isPath('/live'), (route) => route.fulfill({ contentType: 'application/json', body: JSON.stringify(upList(1)) }));
  await nextPoll(context, requests);
  await waitUntil(async () => (await pollState(page)).msg === null, { what: 'the recovery' });
  assert.deepEqual(await tableRows(page, 'devBody'), [['127.0.0.1', 'DEV-1', '● UP', '2', '0']]);
});

// ---- speed line ----

const speedState = (page) => page.evaluate(() => {
  const out = document.getElementById('speedOut');
  return {
    text: out.textContent,
    bold: [...out.querySelectorAll('b')].map((b) => b.textContent),
    color: getComputedStyle(out).color,
    disabled: document.getElementById('speedBtn').disabled,
  };
});

test('speed line: figures, failures and the busy button', T, async (t) => {
  const { app: a, token } = await app(t);
  const { page } = await newPage(t, LIVE_SIZE);
  const asked = [];
  const replies = [];
  await page.route(isPath('/speedtest'), (route) => {
    asked.push(route.request().url());
    const next = replies.shift();
    if (typeof next === 'function') return next(route);
    return route.fulfill({ contentType: 'application/json', body: next });
  });
  await page.route(isPath('/live'), (route) => route.fulfill({ contentType: 'application/json', body: '{"ok":true,"list":[]}' }));
  await page.goto(`${a.origin}/livepage?t=${encodeURIComponent(token)}&site=&mode=watch`);
  assert.deepEqual(await speedState(page), { text: '—', bold: [], color: 'rgb(17, 24, 32)', disabled: false });

  // While a test runs, the button is disabled and a click does nothing.
  const hold = deferred();
  replies.push((route) => hold.promise.then(() => route.fulfill({
    contentType: 'application/json', body: '{"ok":true,"ping_ms":12,"down_mbps":99.96,"up_mbps":7.2727}' })));
  await page.click('#speedBtn');
  await waitUntil(() => asked.length === 1, { what: 'the speed request' });
  assert.equal(new URL(asked[0]).searchParams.get('t'), token);
  assert.deepEqual(await speedState(page), { text: '측정 중... (약 10~20초)', bold: [], color: 'rgb(17, 24, 32)', disabled: true });
  await page.$eval('#speedBtn', (b) => b.click());
  await page.click('#speedBtn', { force: true });
  await page.waitForTimeout(200);
  assert.equal(asked.length, 1);
  hold.resolve();
  await waitUntil(async () => !(await speedState(page)).disabled, { what: 'the answer' });
  assert.deepEqual(await speedState(page), {
    text: '다운로드 100 Mbps  ·  업로드 7.3 Mbps · 지연 12ms', bold: ['100', '7.3'], color: 'rgb(17, 24, 32)', disabled: false,
  });

  const CASES = [
    ['{"ok":true,"down_mbps":0.04,"up_mbps":25}', '다운로드 0 Mbps  ·  업로드 25 Mbps', ['0', '25']],
    ['{"ok":true,"ping_ms":0,"down_mbps":25}', '다운로드 25 Mbps  ·  업로드 0 Mbps · 지연 0ms', ['25', '0']],
    ['{"ok":true,"ping_ms":3,"down_mbps":100,"up_mbps":20}', '다운로드 100 Mbps  ·  업로드 20 Mbps · 지연 3ms', ['100', '20']],
    ['{"ok":true,"down_mbps":149.5,"up_mbps":0.25}', '다운로드 150 Mbps  ·  업로드 0.3 Mbps', ['150', '0.3']],
    ['{"ok":true,"down_mbps":99.94,"up_mbps":1234.4}', '다운로드 99.9 Mbps  ·  업로드 1234 Mbps', ['99.9', '1234']],
    ['{"ok":true,"down_mbps":0.0001}', '다운로드 0 Mbps  ·  업로드 0 Mbps', ['0', '0']],
    ['{"ok":true}', '다운로드 0 Mbps  ·  업로드 0 Mbps', ['0', '0']],
    ['{"ok":true,"ping_ms":"<i>7</i>","down_mbps":1}', '다운로드 1 Mbps  ·  업로드 0 Mbps · 지연 <i>7</i>ms', ['1', '0']],
    [`{"ok":false,"err":"${MEASURE_FAIL}"}`, MEASURE_FAIL, [], WARN],
    ['{"ok":false,"err":"unauthorized"}', 'unauthorized', [], WARN],
    ['{"ok":false,"err":"<b>x</b>"}', '<b>x</b>', [], WARN],
    ['{"ok":false}', '측정 실패', [], WARN],
    ['{"down_mbps":50}', '측정 실패', [], WARN],
    ['<html>502</html>', '측정 실패', [], WARN],
    [(route) => route.abort('failed'), '측정 실패', [], WARN],
  ];
  for (const [reply, text, bold, color = 'rgb(17, 24, 32)'] of CASES) {
    replies.push(reply);
    const n = asked.length;
    await page.click('#speedBtn');
    await waitUntil(async () => asked.length > n && !(await speedState(page)).disabled, { what: `answer to ${reply}` });
    assert.deepEqual(await speedState(page), { text, bold, color, disabled: false }, String(reply));
  }
  assert.equal(await page.$$eval('#speedOut i', (e) => e.length), 0);
  // The watch went on meanwhile.
  assert.equal((await liveState(page)).toggle, '감시 중지');
});

test('speed line: mode "speed" measures at load and does not watch', T, async (t) => {
  const { app: a, token } = await app(t);
  const { page } = await newPage(t, LIVE_SIZE);
  const paths = [];
  page.on('request', (r) => paths.push(new URL(r.url()).pathname));
  const hold = deferred();
  await page.route(isPath('/speedtest'), (route) => hold.promise.then(() => route.fulfill({
    contentType: 'application/json', body: '{"ok":true,"ping_ms":5,"down_mbps":512.5,"up_mbps":48.25}' })));
  await page.goto(`${a.origin}/livepage?t=${encodeURIComponent(token)}&site=x&mode=speed`);
  await waitUntil(() => paths.includes('/speedtest'), { what: 'the test at load' });
  assert.deepEqual(await speedState(page), { text: '측정 중... (약 10~20초)', bold: [], color: 'rgb(17, 24, 32)', disabled: true });
  hold.resolve();
  await waitUntil(async () => !(await speedState(page)).disabled, { what: 'the answer' });
  assert.equal((await speedState(page)).text, '다운로드 513 Mbps  ·  업로드 48.3 Mbps · 지연 5ms');
  await page.waitForTimeout(500);
  assert.equal(paths.includes('/live'), false);
  assert.deepEqual(await liveState(page), {
    toggle: '감시 시작', stop: 'rgb(31, 111, 235)', summary: false, speed: '다운로드 513 Mbps  ·  업로드 48.3 Mbps · 지연 5ms',
  });
  assert.deepEqual(await tableRows(page, 'devBody'), [['‘감시 시작’을 누르면 장비 상태가 표시됩니다.']]);
});

// A stand-in for the speed-test service on loopback.
function speedService() {
  const seen = [];
  const srv = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    if (req.method === 'GET' && url.pathname === '/__down') {
      const n = Number(url.searchParams.get('bytes')) || 0;
      seen.push({ method: req.method, path: req.url, bytes: n });
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': n });
      const chunk = Buffer.alloc(1 << 16, 0x41);
      let left = n;
      const pump = () => {
        while (left > 0) {
          const part = left >= chunk.length ? chunk : chunk.subarray(0, left);
          left -= part.length;
          if (!res.write(part)) { res.once('drain', pump); return; }
        }
        res.end();
      };
      pump();
      return;
    }
    if (req.method === 'POST' && url.pathname === '/__up') {
      let n = 0;
      req.on('data', (b) => { n += b.length; });
      req.on('end', () => {
        seen.push({ method: req.method, path: req.url, bytes: n, type: req.headers['content-type'] });
        res.writeHead(200, { 'Content-Type': 'text/plain' });
        res.end('ok');
      });
      return;
    }
    res.writeHead(404);
    res.end();
  });
  return new Promise((resolve) => srv.listen({ host: '127.0.0.1', port: 0 }, () => resolve({ srv, seen })));
}

test('speed line: measured against a local service, and with the service unreachable', T, async (t) => {
  const { srv, seen } = await speedService();
  t.after(() => new Promise((r) => { srv.closeAllConnections(); srv.close(() => r()); }));
  const { app: a, token } = await app(t, { env: { LANVELA_SPEEDTEST_URL: `http://127.0.0.1:${srv.address().port}` } });
  const { page } = await newPage(t, LIVE_SIZE);
  await page.goto(`${a.origin}/livepage?t=${encodeURIComponent(token)}&mode=speed`);
  await waitUntil(async () => !(await speedState(page)).disabled, { timeout: 90000, interval: 200, what: 'the measurement' });
  const s = await speedState(page);
  const FIG = '(\\d+(?:\\.\\d)?)';
  const m = new RegExp(`^다운로드 ${FIG} Mbps  ·  업로드 ${FIG} Mbps · 지연 (\\d+)ms$`).exec(s.text);
  assert.ok(m, s.text);
  assert.deepEqual(s.bold, [m[1], m[2]]);
  assert.ok(Number(m[1]) > 0 && Number(m[2]) > 0, s.text);
  assert.deepEqual(seen, [
    { method: 'GET', path: '/__down?bytes=1000', bytes: 1000 },
    { method: 'GET', path: '/__down?bytes=25000000', bytes: 25000000 },
    { method: 'POST', path: '/__up', bytes: 10000000, type: 'application/octet-stream' },
  ]);

  // Nothing listens at the harness's default service address.
  const { app: b, token: tb } = await app(t);
  await page.goto(`${b.origin}/livepage?t=${encodeURIComponent(tb)}&mode=speed`);
  await waitUntil(async () => !(await speedState(page)).disabled, { timeout: 60000, interval: 200, what: 'the failure' });
  assert.deepEqual(await speedState(page), { text: MEASURE_FAIL, bold: [], color: WARN, disabled: false });
});

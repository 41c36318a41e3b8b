// The ping and live side windows against devices on 127.0.0.x inside the test's own network
// namespace: a real survey, real pings, and echo requests to chosen addresses dropped with iptables
// (the rules live and die with the namespace).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readdir, readFile, stat } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { ensureArtifactsDir, fetchToken, launchBrowser, startApp, waitUntil } from '../harness.mjs';
import { closeAll, listener, scan, signedIn, webServer } from './lib.mjs';

const T = { timeout: 300000 };
const OK = 'rgb(26, 127, 75)';
const WARN = 'rgb(192, 57, 43)';
const SITE = '한빛의원';

let chrome;
let devices = [];
before(async () => {
  chrome = await launchBrowser();
  devices = await Promise.all([
    listener('127.0.0.1', 22),                  // the PC itself
    webServer('127.0.0.5', 80, '<title>&lt;b&gt;Lab&lt;/b&gt; &amp; "NAS"</title>'),
    listener('127.0.0.5', 5000),
    listener('127.0.0.6', 9100),                // printer
    listener('127.0.0.7', 554),                 // camera
    listener('127.0.0.8', 3389),
  ]);
});
after(async () => {
  await closeAll(devices);
  if (chrome) await chrome.close();
});

// Drops echo requests to ip until the returned function is called.
function dropEcho(ip) {
  const rule = ['INPUT', '-p', 'icmp', '--icmp-type', 'echo-request', '-d', ip, '-j', 'DROP'];
  execFileSync('iptables', ['-w', '-A', ...rule]);
  let on = true;
  return () => {
    if (!on) return;
    on = false;
    execFileSync('iptables', ['-w', '-D', ...rule]);
  };
}

const logLines = (page) => page.$$eval('#log .line', (els) => els.map((e) => ({
  text: e.textContent, cls: e.className, color: getComputedStyle(e).color,
})));

test('ping page: answers, a dropped address and a closed server, newest first', T, async (t) => {
  const a = await startApp();
  t.after(() => a.stop());
  const beat = setInterval(() => { fetch(a.origin + '/ping').catch(() => {}); }, 2000);
  t.after(() => clearInterval(beat));
  const token = await fetchToken(a);
  const undrop = dropEcho('127.0.0.9');
  t.after(undrop);

  const context = await chrome.newContext({ viewport: { width: 480, height: 560 } });
  t.after(() => context.close().catch(() => {}));
  const page = await context.newPage();
  await page.goto(`${a.origin}/pingpage?base=127.0.0&t=${encodeURIComponent(token)}`);
  for (const n of ['5', '9', '6']) {
    await page.fill('#last', n);
    await page.keyboard.press('Enter');
  }
  const settled = () => waitUntil(async () => (await logLines(page)).every((l) => !l.text.startsWith('… ')),
    { timeout: 30000, interval: 100, what: 'every answer' });
  await settled();
  const lines = await logLines(page);
  const SUCCESS = (ip) => new RegExp(`^✓ ${ip.replace(/\./g, '\\.')}   응답 4/4   ·   평균 \\d+ms \\(최소 \\d+ / 최대 \\d+\\)$`);
  assert.equal(lines.length, 3);
  assert.match(lines[0].text, SUCCESS('127.0.0.6'));
  assert.deepEqual(lines[1], { text: '✕ 127.0.0.9   무응답 (0/4)', cls: 'line fail', color: WARN });
  assert.match(lines[2].text, SUCCESS('127.0.0.5'));
  assert.deepEqual([lines[0].color, lines[2].color], [OK, OK]);

  // Once the rule is gone the address answers again.
  undrop();
  await page.fill('#last', '9');
  await page.keyboard.press('Enter');
  await settled();
  assert.match((await logLines(page))[0].text, SUCCESS('127.0.0.9'));

  a.proc.kill('SIGKILL');
  await a.waitExit(5000);
  await page.fill('#last', '5');
  await page.keyboard.press('Enter');
  await settled();
  assert.equal((await logLines(page))[0].text, '✕ 127.0.0.5   오류(메인 창이 닫혔을 수 있음)');
  assert.equal((await logLines(page)).length, 5);
  await page.screenshot({ path: path.join(await ensureArtifactsDir(), 'ping-page.png') });
});

// In every live window: a snapshot of the device table at each redraw, the times of the polls, and
// each setting of the summary box's hidden state with whether it was hidden just before.
function recordLive() {
  if (location.pathname !== '/livepage') return;
  document.addEventListener('DOMContentLoaded', () => {
    window.__log = [];
    const body = document.getElementById('devBody');
    new MutationObserver((rs) => rs.forEach(() => window.__log.push({
      at: Date.now(),
      rows: [...body.rows].map((tr) => [...tr.cells].map((td) => (td.querySelector('.hi') ? '!' : '') + td.textContent)),
    }))).observe(body, { childList: true });
    new MutationObserver((rs) => rs.forEach((r) => window.__log.push({ wasHidden: r.oldValue !== null }))).observe(
      document.getElementById('sumBox'), { attributes: true, attributeFilter: ['hidden'], attributeOldValue: true });
  });
}

const liveLog = (p) => p.evaluate(() => window.__log);
const snapshots = async (p, from = 0) => (await liveLog(p)).slice(from).filter((e) => e.rows).map((e) => e.rows);

const nameOf = (r) => (r.host !== '' && r.host !== '-' ? r.host : r.kind !== '' ? r.kind : '-');
const octet = (ip) => Number(ip.split('.')[3]);

// The summary the page should show for these table snapshots, device by device.
function expectedSummary(snaps) {
  const stats = new Map();
  for (const rows of snaps) {
    for (const [ip, name, state, ms, drops] of rows) {
      let s = stats.get(ip);
      if (!s) stats.set(ip, s = { ip, name, samples: 0, up: 0, down: 0, prev: null, times: [] });
      const alive = state === '● UP';
      s.samples++;
      if (alive) {
        s.up++;
        if (ms !== '-') s.times.push(Number(ms));
      }
      if (s.prev === true && !alive) s.down++;
      s.prev = alive;
      assert.equal(drops, s.down > 0 ? `!${s.down}` : '0', `drops of ${ip} as the table showed them`);
    }
  }
  return [...stats.values()].sort((x, y) => octet(x.ip) - octet(y.ip)).map((s) => {
    const has = s.times.length > 0;
    return {
      ip: s.ip, name: s.name, avail: Math.round((s.up / s.samples) * 100), drops: s.down,
      mean: has ? String(Math.round(s.times.reduce((x, y) => x + y, 0) / s.times.length)) : '-',
      min: has ? Math.min(...s.times) : null, max: has ? Math.max(...s.times) : null,
    };
  });
}

test('live monitor of a real survey: drops, summary, save and a new interval', T, async (t) => {
  const a = await startApp();
  t.after(() => a.stop());
  const { context, page } = await signedIn(chrome, a, t);
  await scan(page, SITE, { timeout: 180000 });
  const surveyed = await page.evaluate(() => S.rows.map((r) => ({ ip: r.ip, host: r.host, kind: r.kind })));
  const ips = surveyed.map((r) => r.ip).sort((x, y) => octet(x) - octet(y));
  for (const ip of ['127.0.0.1', '127.0.0.5', '127.0.0.6', '127.0.0.7', '127.0.0.8']) assert.ok(ips.includes(ip), ip);
  assert.ok(ips.every((ip) => /^127\.0\.0\.\d+$/.test(ip)), ips.join(' '));

  // The address the main page's button opens, loaded in a page of the same context.
  const token = await page.evaluate(() => sessionStorage.getItem('lvt_tok'));
  await context.addInitScript(recordLive);
  const live = await context.newPage();
  await live.setViewportSize({ width: 720, height: 680 });
  const polls = [];
  live.on('request', (r) => { if (new URL(r.url()).pathname === '/live') polls.push(Date.now()); });
  await live.goto(`${a.origin}/livepage?t=${encodeURIComponent(token)}&site=${encodeURIComponent(SITE)}&mode=watch`);

  // The first poll: every surveyed device up, in the order of the last octet.
  const first = (await waitUntil(async () => (await snapshots(live))[0], { timeout: 30000, what: 'the first poll' }));
  const byIp = new Map(surveyed.map((r) => [r.ip, r]));
  assert.deepEqual(first.map((r) => [r[0], r[1], r[2], r[4]]), ips.map((ip) => [ip, nameOf(byIp.get(ip)), '● UP', '0']));
  for (const r of first) assert.match(r[3], /^\d+$/);
  assert.equal(await live.$$eval('#devBody b, #sumBody b', (e) => e.length), 0);
  assert.equal(await live.$eval('#devBody tr td:nth-child(3)', (e) => getComputedStyle(e).color), OK);

  // A new interval while watching: stopped (summary shown), started again (hidden, cleared).
  const mark = (await liveLog(live)).length;
  const pollMark = polls.length;
  await live.selectOption('#interval', '3000');
  const box = (await liveLog(live)).slice(mark).filter((e) => 'wasHidden' in e).map((e) => e.wasHidden);
  assert.deepEqual(box, [true, false], 'shown, then hidden again');
  assert.equal(await live.textContent('#toggle'), '감시 중지');

  const states = (rows) => Object.fromEntries(rows.map((r) => [r[0], r[2]]));
  // Index (since the restart) of the first snapshot from `from` on that satisfies pred.
  const waitSnap = async (pred, from, what) => {
    let n = -1;
    await waitUntil(async () => {
      n = (await snapshots(live, mark)).findIndex((rows, k) => k >= from && pred(states(rows)));
      return n >= 0;
    }, { timeout: 40000, interval: 200, what });
    return n;
  };
  const allUp = (st) => ips.every((ip) => st[ip] === '● UP');
  const twoDown = (st) => st['127.0.0.6'] === '● DOWN' && st['127.0.0.7'] === '● DOWN' &&
    ips.filter((ip) => ip !== '127.0.0.6' && ip !== '127.0.0.7').every((ip) => st[ip] === '● UP');
  const atLeast = (n, what) => waitUntil(async () => (await snapshots(live, mark)).length >= n,
    { timeout: 40000, interval: 200, what });

  await atLeast(2, 'two polls after the restart');
  const undrop6 = dropEcho('127.0.0.6');
  const undrop7 = dropEcho('127.0.0.7');
  t.after(undrop6);
  t.after(undrop7);
  const dropped = (await snapshots(live, mark)).length;
  const down = await waitSnap(twoDown, dropped, 'the two devices down');
  await atLeast(down + 2, 'a second poll with them down');
  assert.deepEqual(await live.$eval('#devBody', (b) => [...b.rows].filter((tr) => tr.cells[2].textContent === '● DOWN')
    .map((tr) => [tr.cells[0].textContent, getComputedStyle(tr.cells[2]).color, tr.cells[3].textContent])),
  [['127.0.0.6', WARN, '-'], ['127.0.0.7', WARN, '-']]);
  undrop6();
  undrop7();
  const back = await waitSnap(allUp, down + 2, 'the devices up again');
  await atLeast(back + 2, 'one more poll');
  await live.click('#toggle');
  await live.mouse.move(1, 1);
  assert.equal(await live.textContent('#toggle'), '감시 시작');

  const snaps = await snapshots(live, mark);
  const expected = expectedSummary(snaps);
  const s6 = expected.find((d) => d.ip === '127.0.0.6');
  const s7 = expected.find((d) => d.ip === '127.0.0.7');
  assert.equal(s6.drops, 1);
  assert.equal(s7.drops, 1);
  assert.ok(s6.avail < 100 && s7.avail < 100);
  assert.ok(expected.filter((d) => d !== s6 && d !== s7).every((d) => d.avail === 100 && d.drops === 0));

  // Summary: the line, the table (availability below 100 and drops highlighted), shown in view.
  assert.equal(await live.$eval('#sumBox', (b) => !b.hidden), true);
  const line = await live.textContent('#sumLine');
  const m = /^구간 (\d\d):(\d\d):(\d\d)~(\d\d):(\d\d):(\d\d) \((\d+)초\) · 점검 (\d+)회 · 장비 (\d+)대 · 끊김 최다: 127\.0\.0\.6 \(1회\)$/
    .exec(line);
  assert.ok(m, line);
  const [h1, m1, s1, h2, m2, s2, secs, count, n] = m.slice(1).map(Number);
  const span = ((h2 * 3600 + m2 * 60 + s2) - (h1 * 3600 + m1 * 60 + s1) + 86400) % 86400;
  assert.ok(Math.abs(span - secs) <= 1, line);
  assert.equal(count, snaps.length, 'polls counted since the restart');
  assert.equal(n, ips.length);
  const sumRows = await live.$$eval('#sumBody tr', (trs) => trs.map((tr) =>
    [...tr.cells].map((td) => (td.querySelector('.hi') ? '!' : '') + td.textContent)));
  assert.deepEqual(sumRows, expected.map((d) => [
    d.ip, d.name, (d.avail < 100 ? '!' : '') + d.avail + '%', d.drops > 0 ? `!${d.drops}` : '0', d.mean,
    d.min === null ? '-' : `${d.min} / ${d.max}`,
  ]));
  assert.equal(await live.$eval('#sumBody .hi', (e) => getComputedStyle(e).color), WARN);
  assert.equal(await live.$eval('#sumBox', (b) => {
    const r = b.getBoundingClientRect();
    return r.top < window.innerHeight && r.bottom > 0;
  }), true, 'the summary is in view');

  // Polls came every 3 s after the change.
  const gaps = polls.slice(pollMark + 1).map((x, i) => x - polls[pollMark + i]).sort((x, y) => x - y);
  const median = gaps[Math.floor(gaps.length / 2)];
  assert.ok(median > 2000 && median < 4000, `median gap ${median} ms`);

  await live.screenshot({ path: path.join(await ensureArtifactsDir(), 'live-page.png'), fullPage: true });

  // Save: the file on the Desktop, byte-order mark, CR LF, tabs.
  const p2 = (x) => String(x).padStart(2, '0');
  const stamp = (d) => `${d.getFullYear()}${p2(d.getMonth() + 1)}${p2(d.getDate())}_${p2(d.getHours())}${p2(d.getMinutes())}`;
  const t0 = new Date();
  await live.click('#saveBtn');
  await waitUntil(async () => (await live.textContent('#saveMsg')).startsWith('저장됨 → '), { timeout: 15000, what: 'the save' });
  const t1 = new Date();
  const desk = path.join(a.home, 'Desktop');
  const names = (await readdir(desk)).filter((f) => f.startsWith('실시간감시요약_'));
  assert.equal(names.length, 1);
  assert.ok([t0, t1].map((d) => `실시간감시요약_${SITE}_${stamp(d)}.txt`).includes(names[0]), names[0]);
  const file = path.join(desk, names[0]);
  assert.equal(await live.textContent('#saveMsg'), '저장됨 → ' + file);
  assert.equal((await stat(file)).mode & 0o777, 0o644);
  const bytes = await readFile(file);
  assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  const text = bytes.subarray(3).toString('utf8');
  assert.equal(text.replace(/\r\n/g, '').includes('\n'), false, 'CR LF only');
  assert.equal(text.endsWith('\r\n'), false);
  const lines = text.split('\r\n');
  assert.equal(lines[0], `[실시간 감시 요약] ${SITE}`);
  const start = `${p2(h1)}:${p2(m1)}:${p2(s1)}`;
  assert.match(lines[1], new RegExp(`^구간: ${start} ~ \\d\\d:\\d\\d:\\d\\d  \\(점검 ${count}회\\)$`));
  assert.deepEqual(lines.slice(2), [
    `장비: ${ips.length}대`,
    '',
    'IP\t이름\t가동률\t끊김\t평균ms\t최소/최대',
    ...expected.map((d) => [d.ip, d.name, d.avail + '%', d.drops, d.mean, d.min === null ? '-' : `${d.min}/${d.max}`].join('\t')),
  ]);

  // Starting again with the toggle clears the statistics.
  const mark2 = (await liveLog(live)).length;
  await live.click('#toggle');
  assert.equal(await live.$eval('#sumBox', (b) => b.hidden), true);
  await waitUntil(async () => (await snapshots(live, mark2)).length >= 1, { timeout: 20000, what: 'a fresh poll' });
  await live.click('#toggle');
  const again = await live.textContent('#sumLine');
  assert.match(again, new RegExp(`· 점검 ${(await snapshots(live, mark2)).length}회 · 장비 ${ips.length}대 · 끊김 없음$`));
});

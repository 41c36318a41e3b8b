// Shared by the tests that press "스캔 시작". They run inside scripts/netns-run.sh: loopback only,
// 127.0.0.128/25 silent. Every scan is given the loopback range typed into the range box, and a
// context-wide route refuses any other "/scan" before it reaches the server.
import http from 'node:http';
import net from 'node:net';
import { signIn } from '../harness.mjs';

export const SCAN_NET = '127.0.0';
const LOOPBACK_NET = /^127\.0\.0(\.0)?$/;

const isScan = (url) => url.pathname === '/scan';

// A device port that accepts and closes every connection.
export function listener(ip, port) {
  return new Promise((resolve, reject) => {
    const srv = net.createServer((s) => s.destroy());
    srv.once('error', reject);
    srv.listen({ host: ip, port }, () => resolve(srv));
  });
}

// A web device answering every request with html.
export function webServer(ip, port, html) {
  return new Promise((resolve, reject) => {
    const srv = http.createServer((req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', Connection: 'close' });
      res.end(html);
    });
    srv.once('error', reject);
    srv.listen({ host: ip, port }, () => resolve(srv));
  });
}

export async function closeAll(servers) {
  await Promise.all(servers.map((s) => new Promise((resolve) => {
    if (s.closeAllConnections) s.closeAllConnections();
    s.close(() => resolve());
  })));
}

// Lets through only scans of the loopback range; any other is failed in the browser.
export async function guardScans(context) {
  await context.route(isScan, (route) => {
    const q = new URL(route.request().url()).searchParams;
    if (LOOPBACK_NET.test(q.get('net') || '')) return route.continue();
    return route.abort('blockedbyclient');
  });
}

// A fresh context with the scan guard, the main page signed in.
export async function signedIn(chrome, app, t) {
  const context = await chrome.newContext();
  t.after(() => context.close().catch(() => {}));
  await guardScans(context);
  const page = await context.newPage();
  await page.goto(app.url);
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'pw1');
  await signIn(page);
  return { context, page };
}

export const statusText = (page) => page.locator('#status').textContent();

// Types site and the loopback range and presses the scan button; resolves once the page says done.
export async function scan(page, site, { timeout = 90000, click = true } = {}) {
  if (!(await page.locator('#adv').evaluate((el) => el.classList.contains('on')))) {
    await page.locator('#advToggle').click();
  }
  await page.locator('#net').fill(SCAN_NET);
  await page.locator('#site').fill(site);
  if (!LOOPBACK_NET.test(await page.locator('#net').inputValue())) throw new Error('range box lost its value');
  if (click) await page.locator('#scanBtn').click();
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('완료 — '),
    null, { timeout });
}

// One Row record with the fields of the done event; "-" and "" where a scan leaves them unknown.
export function row(f) {
  return {
    ip: f.ip, mac: '-', vendor: '-', kind: '기타', os: '-', open: '-', warn: '', host: '-',
    stat: '응답', note: '', change: '', ...f,
  };
}

export function header(f = {}) {
  return {
    site: '샘플의원', time: '2025-03-04 09:05:07', host: 'DESK-1', user: 'OFFICE\\kim', os: 'Windows 10 Pro',
    ip: '192.168.0.7', prefix: 24, gateway: '192.168.0.1', adapter: '이더넷', publicIP: '203.0.113.9',
    range: '192.168.0.1 ~ 192.168.0.254', base: '192.168.0', hasPrev: false, prevTime: '',
    newN: 0, goneN: 0, chgN: 0, gone: null, anomaly: null, ...f,
  };
}

export function eventStream(done, progress = [0, 40, 95, 98, 100]) {
  return progress.map((p) => `event: progress\ndata: ${p}\n\n`).join('') +
    `event: done\ndata: ${JSON.stringify(done)}\n\n`;
}

// Answers the page's scans with made-up streams, one queued body per scan, instead of the server.
// A scan with nothing queued is failed. Returns push(done[, progress]) and the list of scan URLs.
export async function feedScans(page) {
  const queue = [];
  const urls = [];
  await page.route(isScan, (route) => {
    urls.push(route.request().url());
    const body = queue.shift();
    if (body === undefined) return route.abort('failed');
    return route.fulfill({
      status: 200,
      headers: { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' },
      body,
    });
  });
  return {
    urls,
    push(done, progress) { queue.push(eventStream(done, progress)); },
  };
}

// Scans through the page with a made-up done event (rows may be null).
export async function fedScan(page, feed, done, site = '샘플의원') {
  feed.push(done);
  await scan(page, site, { timeout: 10000 });
}

// Texts of the table body, one array of cell texts per line.
export const tableLines = (page) => page.$$eval('#tbody tr',
  (trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent)));

export const tileCounts = (page) => page.$$eval('#kpis .kpi',
  (els) => els.map((el) => [el.querySelector('.l').textContent, Number(el.querySelector('.n').textContent)]));

export const isOn = (page, id) => page.evaluate((i) => document.getElementById(i).classList.contains('on'), id);

export async function controls(page) {
  return page.evaluate(() => Object.fromEntries(
    ['scanBtn', 'site', 'csvBtn', 'openBtn', 'ledgerBtn', 'pingBtn', 'watchBtn', 'speedBtn2', 'reportBtn']
      .map((id) => [id, !document.getElementById(id).disabled])));
}

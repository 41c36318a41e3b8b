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

// The survey of a clinic of 30 devices, in the order of the done event: every kind of device, long
// open-ports texts, and warnings from one risky port up to all four.
// A clinic of 30 devices that each show the four to six open ports that
// printers, cameras, NAS boxes and PCs typically do, with announced models.
export function busyClinic() {
  const pc = '139(NetBIOS) 445(SMB) 3389(RDP) 5900(VNC)';
  const kinds = [
    { vendor: 'Intel Corporate', kind: 'PC(원격데스크톱)', open: pc, warn: 'RDP(3389),VNC(5900)',
      model: 'Windows 10.0.19045' },
    { vendor: 'Brother (mDNS)', kind: '프린터', open: '80(HTTP) 443(HTTPS) 515(LPR) 631(IPP) 9100(RAW-Print)',
      model: 'Brother MFC-L2750DW series' },
    { vendor: 'Hikvision', kind: 'CCTV', open: '21(FTP) 23(Telnet) 80(HTTP) 443(HTTPS) 554(RTSP) 8000(CCTV)',
      warn: 'FTP(21),Telnet(23)', model: 'HIKVISION DS-2CD2143G2-I' },
    { vendor: 'Synology', kind: 'NAS', open: '22(SSH) 80(HTTP) 139(NetBIOS) 445(SMB) 5000(DSM) 5001(DSM-S)',
      model: 'Synology DS920+' },
  ];
  const rows = [];
  for (let i = 0; i < 30; i++) {
    const k = kinds[i % kinds.length];
    const hex = (n) => n.toString(16).toUpperCase().padStart(2, '0');
    rows.push(row({ ip: `192.168.0.${10 + i}`, host: `RECEPTION-DESK-${String(i + 1).padStart(2, '0')}`,
      mac: `00-1B-21-${hex(0x30 + i)}-${hex(0x80 + i)}-${hex(0xA0 + i)}`, os: 'Windows', ...k }));
  }
  return rows;
}

export function clinic() {
  const printer = '80(HTTP) 443(HTTPS) 515(LPR) 631(IPP) 9100(RAW-Print)';
  const smb = '139(NetBIOS) 445(SMB)';
  const devices = [
    ['192.168.0.1', { vendor: 'ipTIME', kind: '공유기/게이트웨이', note: '게이트웨이', os: 'Linux/기기', open: '80(HTTP) 443(HTTPS)' }],
    ['192.168.0.2', { vendor: 'Cisco', kind: '네트워크(추정)', os: 'Linux/기기', open: '22(SSH) 80(HTTP) 443(HTTPS)' }],
    ['192.168.0.7', { host: 'RECEPTION-PC', vendor: 'Intel Corporate', kind: 'PC/윈도우', note: '이 PC', os: 'Windows', open: smb }],
    ['192.168.0.10', { host: 'DESKTOP-8F3K2LQ', vendor: 'Intel Corporate', kind: 'PC(원격데스크톱)', os: 'Windows',
      open: `${smb} 3389(RDP)`, warn: 'RDP(3389)' }],
    ['192.168.0.11', { host: 'DOCTOR-1', vendor: 'Dell', kind: 'PC/윈도우', os: 'Windows', open: smb }],
    ['192.168.0.12', { host: 'DOCTOR-2', vendor: 'Dell', kind: 'PC(원격데스크톱)', os: 'Windows',
      open: `${smb} 3389(RDP) 5900(VNC)`, warn: 'RDP(3389),VNC(5900)' }],
    ['192.168.0.13', { host: 'XRAY-VIEW', vendor: 'HP', kind: 'PC/윈도우', os: 'Windows', open: smb }],
    ['192.168.0.14', { host: 'NURSE-STATION', vendor: 'Lenovo', kind: 'PC/윈도우', os: 'Windows', open: smb }],
    ['192.168.0.15', { host: 'LAB-PC', vendor: 'ASUSTek', kind: 'PC/윈도우', os: 'Windows', open: '445(SMB)' }],
    ['192.168.0.16', { host: 'PACS-SERVER', vendor: 'Supermicro', kind: 'PC(원격데스크톱)', os: 'Windows',
      open: `21(FTP) 23(Telnet) ${smb} 3389(RDP) 5900(VNC)`, warn: 'FTP(21),Telnet(23),RDP(3389),VNC(5900)' }],
    ['192.168.0.20', { host: 'nas01', vendor: 'Synology', kind: 'NAS', os: 'Linux/기기',
      open: `80(HTTP) ${smb} 5000(DSM) 5001(DSM-S)` }],
    ['192.168.0.21', { vendor: 'QNAP', kind: 'NAS(추정)', os: 'Linux/기기', open: '80(HTTP) 443(HTTPS) 8080(HTTP-ALT)' }],
    ['192.168.0.30', { vendor: 'Canon', kind: '프린터', os: 'Linux/기기', open: printer }],
    ['192.168.0.31', { vendor: 'KYOCERA (SNMP)', kind: '프린터(SNMP)', os: 'Linux/기기',
      open: '21(FTP) 23(Telnet) 80(HTTP) 515(LPR) 9100(RAW-Print)', warn: 'FTP(21),Telnet(23)' }],
    ['192.168.0.32', { vendor: 'Samsung', kind: '프린터', open: '80(HTTP) 9100(RAW-Print)' }],
    ['192.168.0.33', { vendor: 'Brother', kind: '프린터(추정)', open: '80(HTTP) 631(IPP)' }],
    ['192.168.0.34', { vendor: 'EPSON', kind: '프린터', open: printer }],
    ['192.168.0.40', { vendor: 'Hikvision', kind: 'CCTV', os: 'Linux/기기', open: '80(HTTP) 554(RTSP) 8000(CCTV)' }],
    ['192.168.0.41', { vendor: 'Hikvision', kind: 'CCTV', os: 'Linux/기기', open: '80(HTTP) 554(RTSP) 8000(CCTV)' }],
    ['192.168.0.42', { vendor: 'Dahua', kind: 'CCTV(추정)', os: 'Linux/기기', open: '554(RTSP)' }],
    ['192.168.0.43', { vendor: 'Hanwha Vision', kind: 'CCTV', os: 'Linux/기기', open: '23(Telnet) 80(HTTP) 554(RTSP)',
      warn: 'Telnet(23)' }],
    ['192.168.0.50', { vendor: '(랜덤MAC)', kind: '모바일(랜덤MAC)', stat: 'ARP만' }],
    ['192.168.0.51', { vendor: '(랜덤MAC)', kind: '모바일(랜덤MAC)', stat: 'ARP만' }],
    ['192.168.0.52', { vendor: 'Apple', kind: 'Mac/모바일' }],
    ['192.168.0.53', { vendor: 'Samsung', kind: '모바일(추정)' }],
    ['192.168.0.60', { host: 'emr-gw.clinic.local', vendor: 'Raspberry Pi', kind: '기타', os: 'Linux/기기',
      open: '22(SSH) 80(HTTP)' }],
    ['192.168.0.61', { vendor: 'Espressif', kind: '기타' }],
    ['192.168.0.70', { vendor: 'LG Electronics', kind: '기타', open: '8080(HTTP-ALT)' }],
    ['192.168.0.100', { host: 'DESKTOP-Q1W2E3R', vendor: 'Micro-Star', kind: 'PC(추정)', os: 'Windows', open: smb }],
    ['192.168.0.254', { vendor: 'TP-LINK', kind: '네트워크(추정)', os: 'Linux/기기', open: '80(HTTP)' }],
  ];
  const hex = (n) => n.toString(16).toUpperCase().padStart(2, '0');
  return devices.map(([ip, f], i) => row({ ip, mac: `00-1B-21-${hex(0x30 + i)}-${hex(0x80 + i)}-${hex(0xA0 + i)}`, ...f }));
}

// The printable summary window, built by the main page from its last result.
import assert from 'node:assert/strict';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { inflateSync } from 'node:zlib';
import { buildVersion, ensureArtifactsDir, launchBrowser, startApp } from '../harness.mjs';
import {
  busyClinic, clinic, closeAll, feedScans, fedScan, header, listener, row, scan, signedIn, tileCounts, webServer,
} from './lib.mjs';

const T = { timeout: 180000 };
const BLOCKED = '팝업이 차단되었습니다. 팝업 허용 후 다시 눌러주세요.';

let chrome;
let devices = [];
before(async () => {
  chrome = await launchBrowser();
  devices = await Promise.all([
    listener('127.0.0.1', 22),
    webServer('127.0.0.5', 80, '<title>Synology DiskStation</title>'),
    listener('127.0.0.5', 5000),
    listener('127.0.0.6', 9100),
    listener('127.0.0.7', 3389),
    listener('127.0.0.8', 554),
    listener('127.0.0.9', 21),
    listener('127.0.0.9', 23),
    webServer('127.0.0.12', 8080, '<title>a <b>"&amp;"</b> name</title>'),
  ]);
});
after(async () => {
  await closeAll(devices);
  if (chrome) await chrome.close();
});

async function mainPage(t) {
  const app = await startApp();
  t.after(() => app.stop());
  return signedIn(chrome, app, t);
}

async function openSummary(page) {
  const [popup] = await Promise.all([page.waitForEvent('popup'), page.click('#reportBtn')]);
  await popup.waitForFunction(() => document.querySelector('.foot') !== null);
  return popup;
}

function minuteStamp(d) {
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}`;
}

const read = (popup) => popup.evaluate(() => {
  const txt = (sel) => [...document.querySelectorAll(sel)].map((e) => e.textContent);
  return {
    title: document.title, lang: document.documentElement.lang, charset: document.characterSet,
    button: txt('.pbar button')[0], note: txt('.pbar .pn')[0],
    heading: txt('.head .ttl')[0], brand: document.querySelector('.head .brand').innerHTML,
    details: txt('.det > div'), detailValues: txt('.det b'),
    tiles: [...document.querySelectorAll('.tile')].map((t) => [t.querySelector('.l').textContent, t.querySelector('.n').textContent]),
    wbox: txt('.wbox'),
    heads: txt('thead th'),
    lines: [...document.querySelectorAll('tbody tr')].map((tr) => ({
      cells: [...tr.cells].map((c) => c.textContent), warned: tr.className === 'w',
      bold: [...tr.cells[1].querySelectorAll('b')].map((b) => b.textContent),
    })),
    foot: txt('.foot > span'),
    legend: txt('.legend')[0],
    external: [...document.querySelectorAll('[src], link[href]')].length,
  };
});

test('summary of a live survey: counts equal the tiles, warning box, table, footer, print style', T, async (t) => {
  const { page } = await mainPage(t);
  await scan(page, '요약의원');
  const tiles = await tileCounts(page);
  const rows = await page.evaluate(() => S.rows);
  assert.equal(rows.length, 7);

  const opened = [];
  page.on('popup', (p) => opened.push(p));
  const t0 = new Date();
  const popup = await openSummary(page);
  const t1 = new Date();
  const s = await read(popup);
  assert.equal(s.title, '네트워크 조사 요약 - 요약의원');
  assert.deepEqual([s.lang, s.charset], ['ko', 'UTF-8']);
  assert.equal(s.button, '🖨 인쇄 / PDF로 저장');
  assert.equal(s.note, '인쇄 대화상자에서 프린터 대신 "PDF로 저장"을 고르면 파일로 보관됩니다.');
  assert.equal(s.heading, '네트워크 조사 요약');
  assert.equal(s.brand, '<b>벨코라</b> (Velkora)<br>네트워크 IP 현황 보고');
  assert.equal(s.external, 0);

  const stamp = s.detailValues[2];
  assert.ok([minuteStamp(t0), minuteStamp(t1)].includes(stamp), `time stamp ${stamp}`);
  assert.deepEqual(s.details, [
    '거래처: 요약의원', '조사 대역: 127.0.0.0/24', `조사 일시: ${stamp}`, '조사 PC / 게이트웨이: 127.0.0.1 / -',
  ]);
  assert.deepEqual(s.detailValues, ['요약의원', '127.0.0.0/24', stamp, '127.0.0.1 / -']);

  // The first seven tiles are the main page's, then the address use.
  assert.deepEqual(s.tiles.slice(0, 7), tiles.map(([l, n]) => [l, String(n)]));
  assert.deepEqual(s.tiles, [
    ['발견 장비', '7'], ['프린터', '1'], ['NAS', '1'], ['CCTV', '1'], ['PC/모바일', '1'], ['네트워크', '0'],
    ['보안주의', '2'], ['IP 사용', '7 / 254'],
  ]);

  assert.deepEqual(s.wbox, ['보안 주의 장비 2대 — 원격접속/침투 경로가 될 수 있어 점검 권장: ' +
    '127.0.0.7(RDP(3389)), 127.0.0.9(FTP(21),Telnet(23))']);
  assert.deepEqual(s.heads, ['IP', '이름', '제조사', '장비', '열린 포트', 'MAC']);
  assert.deepEqual(s.lines.map((l) => l.cells[0]), rows.map((r) => r.ip));
  assert.deepEqual(s.lines.map((l) => l.warned), rows.map((r) => r.warn !== ''));
  // Open ports as numbers; their names once, in the legend under the table.
  const numbers = (open) => open.split(' ').map((p) => p.replace(/\(.*\)$/, '')).join(' ');
  assert.deepEqual(s.lines.map((l) => l.cells.slice(2)), rows.map((r) => [r.vendor, r.kind, numbers(r.open), r.mac]));
  const seen = new Map();
  for (const r of rows) for (const p of r.open.split(' ')) { const m = /^(\d+)\((.*)\)$/.exec(p); if (m) seen.set(Number(m[1]), m[2]); }
  assert.equal(s.legend, '포트: ' + [...seen.keys()].sort((a, b) => a - b).map((n) => `${n} ${seen.get(n)}`).join(' · '));
  const own = rows[0];
  assert.equal(own.note, '이 PC');
  assert.equal(s.lines[0].cells[1], (own.host === '-' ? '' : own.host + ' ') + '(이 PC)');
  // The page title with markup, as text.
  const named = s.lines.find((l) => l.cells[0] === '127.0.0.12');
  assert.equal(named.cells[1], 'a <b>"&"</b> name');
  assert.deepEqual(named.bold, ['a <b>"&"</b> name']);
  assert.equal(await popup.$$eval('tbody b b, tbody img', (e) => e.length), 0);

  const { version } = await buildVersion();
  assert.deepEqual(s.foot, ['IP 사용 7 / 254 · 발견 장비 7대 · 보안주의 2대', `벨코라 · ${stamp} · 버전 ${version}`]);

  const look = await popup.evaluate(() => {
    const cs = (sel) => getComputedStyle(document.querySelector(sel));
    const widths = [...document.querySelectorAll('col')].map((c) => c.style.width);
    return {
      font: cs('body').fontFamily, ink: cs('body').color, pad: cs('body').padding,
      btn: [cs('.pbar button').backgroundColor, cs('.pbar button').color, cs('.pbar button').fontSize,
        cs('.pbar button').borderTopLeftRadius],
      rule: [cs('.head').borderBottomWidth, cs('.head').borderBottomColor, cs('.head').paddingBottom,
        cs('.head').marginBottom],
      title: [cs('.head .ttl').fontSize, cs('.head .ttl').color],
      cols: cs('.tiles').gridTemplateColumns.split(' ').length,
      tileNum: [cs('.tile .n').fontSize, cs('.tile .n').fontWeight, cs('.tile .n').color],
      wbox: [cs('.wbox').backgroundColor, cs('.wbox').borderTopColor, cs('.wbox').color, cs('.wbox b').color],
      table: [cs('table').fontSize, cs('table').borderCollapse, cs('th').backgroundColor, cs('td').padding],
      warnCell: cs('tr.w td').backgroundColor,
      mac: [cs('td.mac').whiteSpace, cs('td.mac').color],
      foot: [cs('.foot').fontSize, cs('.foot').color, cs('.foot').justifyContent],
      det: [cs('.det').rowGap, cs('.det').columnGap, cs('.det').fontSize, cs('.det').gridTemplateColumns.split(' ').length],
      tile: [cs('.tiles').columnGap, cs('.tile').borderTopWidth, cs('.tile').borderTopColor, cs('.tile').borderTopLeftRadius,
        cs('.tile').textAlign, cs('.tile .l').fontSize, cs('.tile .l').color],
      th: [cs('th').fontWeight, cs('th').fontSize, cs('td.ip').fontWeight, cs('td.ip').whiteSpace],
      wboxText: [cs('.wbox').fontSize, cs('.wbox').lineHeight, cs('.wbox').borderTopLeftRadius],
      brand: [cs('.head .brand').fontSize, cs('.head .brand').color, cs('.head .brand').textAlign, cs('.head').alignItems],
      widths,
    };
  });
  assert.deepEqual(look, {
    font: '"Malgun Gothic", "맑은 고딕", sans-serif', ink: 'rgb(23, 32, 42)', pad: '26px 30px',
    btn: ['rgb(23, 99, 199)', 'rgb(255, 255, 255)', '14px', '8px'],
    rule: ['2px', 'rgb(15, 59, 115)', '10px', '14px'],
    title: ['22px', 'rgb(15, 59, 115)'],
    cols: 8,
    tileNum: ['19px', '800', 'rgb(15, 59, 115)'],
    wbox: ['rgb(253, 245, 244)', 'rgb(241, 207, 202)', 'rgb(122, 32, 24)', 'rgb(192, 57, 43)'],
    table: ['12px', 'collapse', 'rgb(243, 246, 251)', '5px 7px'],
    warnCell: 'rgb(253, 245, 244)',
    mac: ['nowrap', 'rgb(69, 83, 95)'],
    foot: ['11px', 'rgb(137, 149, 162)', 'space-between'],
    det: ['4px', '24px', '13.5px', 2],
    tile: ['8px', '1px', 'rgb(221, 227, 234)', '8px', 'center', '11.5px', 'rgb(91, 107, 122)'],
    th: ['700', '11.5px', '700', 'nowrap'],
    wboxText: ['12.5px', `${12.5 * 1.55}px`, '8px'],
    brand: ['13px', 'rgb(69, 83, 95)', 'right', 'flex-end'],
    widths: ['11%', '27%', '14%', '13%', '20%', '15%'],
  });

  // The print button opens this window's print dialog.
  await popup.evaluate(() => { window.print = () => { window.__printed = true; }; });
  await popup.click('.pbar button');
  assert.equal(await popup.evaluate(() => window.__printed), true);

  const dir = await ensureArtifactsDir();
  await popup.screenshot({ path: path.join(dir, 'summary.png'), fullPage: true });
  await popup.emulateMedia({ media: 'print' });
  assert.deepEqual(await popup.evaluate(() => [getComputedStyle(document.querySelector('.pbar')).display,
    getComputedStyle(document.body).padding]), ['none', '0px']);
  await popup.screenshot({ path: path.join(dir, 'summary-print.png'), fullPage: true });
  await popup.emulateMedia({ media: 'screen' });

  // Pressing again replaces the window with a fresh one.
  const again = await openSummary(page);
  assert.equal(popup.isClosed(), true, 'the earlier summary window was closed');
  assert.equal(opened.length, 2);
  assert.equal((await read(again)).tiles[7][1], '7 / 254');
});

test('summary of a made-up result: tags, IP order, distinct use, no base, no warnings', T, async (t) => {
  const { page } = await mainPage(t);
  const feed = await feedScans(page);
  await fedScan(page, feed, {
    pc: header({ site: '', gateway: '192.168.0.1' }),
    rows: [
      row({ ip: '192.168.0.10', host: 'nas01', kind: 'NAS', mac: '00-11-32-AA-BB-CC', model: 'Synology DS920+' }),
      row({ ip: '192.168.0.9', kind: '프린터' }),
      row({ ip: '192.168.0.1', note: '게이트웨이', kind: '공유기/게이트웨이' }),
      row({ ip: '192.168.0.7', host: 'DESK-1', note: '이 PC', kind: 'PC/윈도우' }),
      row({ ip: '192.168.0.9', host: 'twice', kind: '기타' }),
      row({ ip: '192.168.0.200', host: '' }),
    ],
  });
  const popup = await openSummary(page);
  const s = await read(popup);
  assert.equal(s.title, '네트워크 조사 요약 - (거래처 미지정)');
  assert.equal(s.details[0], '거래처: (거래처 미지정)');
  assert.equal(s.details[3], '조사 PC / 게이트웨이: 192.168.0.7 / 192.168.0.1');
  assert.deepEqual(s.lines.map((l) => l.cells[0]),
    ['192.168.0.1', '192.168.0.7', '192.168.0.9', '192.168.0.9', '192.168.0.10', '192.168.0.200']);
  assert.deepEqual(s.lines.map((l) => l.cells[1]), ['(GW)', 'DESK-1 (이 PC)', '', 'twice', 'nas01 Synology DS920+', '']);
  assert.deepEqual(s.lines.map((l) => l.bold), [['(GW)'], ['DESK-1', '(이 PC)'], [], ['twice'], ['nas01'], []]);
  assert.deepEqual(s.tiles.map((x) => x[1]), ['6', '1', '1', '0', '1', '1', '0', '5 / 254']);
  assert.deepEqual(s.wbox, [], 'no warning box without warned rows');
  assert.equal(s.foot[0], 'IP 사용 5 / 254 · 발견 장비 6대');
  assert.equal(s.lines.some((l) => l.warned), false);
  await popup.close();

  // A result without a base still lists its devices.
  await fedScan(page, feed, { pc: header({ base: '', range: '', ip: '', gateway: '-' }), rows: [row({ ip: '10.1.2.3' })] });
  const bare = await read(await openSummary(page));
  assert.equal(bare.details[1], '조사 대역: -');
  assert.equal(bare.details[3], '조사 PC / 게이트웨이: - / -');
  assert.equal(bare.tiles[7][1], '0 / 254');
  assert.deepEqual(bare.lines.map((l) => l.cells[0]), ['10.1.2.3']);
  assert.equal(bare.foot[0], 'IP 사용 0 / 254 · 발견 장비 1대');

  // A finished scan without rows: the button does nothing.
  await fedScan(page, feed, { pc: header(), rows: null });
  assert.equal(await page.isEnabled('#reportBtn'), true);
  let popups = 0;
  page.on('popup', () => { popups++; });
  await page.click('#reportBtn');
  await page.waitForTimeout(500);
  assert.equal(popups, 0);
});

// What a PDF holds: its pages and the fill colours its pages paint with, as "r,g,b" in 0..255.
function readPDF(pdf) {
  const text = pdf.toString('latin1');
  const fills = new Set();
  for (const m of text.matchAll(/stream\r?\n/g)) {
    const start = m.index + m[0].length;
    let content;
    try {
      content = inflateSync(pdf.subarray(start, text.indexOf('endstream', start))).toString('latin1');
    } catch (e) {
      continue; // not a compressed page stream (fonts, images)
    }
    for (const f of content.matchAll(/([\d.]+) ([\d.]+) ([\d.]+) rg\b/g)) {
      fills.add(f.slice(1, 4).map((v) => Math.round(Number(v) * 255)).join(','));
    }
  }
  return { pages: (text.match(/\/Type\s*\/Page\b(?!s)/g) || []).length, fills };
}

const TINT = '253,245,244'; // #fdf5f4, the warned rows and the warning box

test('the printed summary of a 30-device clinic: one A4 page, warned rows tinted', T, async (t) => {
  const { page } = await mainPage(t);
  const feed = await feedScans(page);
  const rows = clinic();
  assert.equal(rows.length, 30);
  await fedScan(page, feed, { pc: header(), rows });
  const popup = await openSummary(page);
  const s = await read(popup);
  assert.equal(s.lines.length, 30);
  assert.deepEqual(s.lines.filter((l) => l.warned).map((l) => l.cells[0]),
    ['192.168.0.10', '192.168.0.12', '192.168.0.16', '192.168.0.31', '192.168.0.43']);
  // Ports are whole on every line: the open-ports text breaks only between ports.
  const split = await popup.$$eval('tbody td .pt', (ps) => ps.filter((p) => p.getClientRects().length > 1)
    .map((p) => p.textContent));
  assert.deepEqual(split, []);

  await popup.emulateMedia({ media: 'print' });
  const adjust = await popup.evaluate(() => ['tr.w td', '.wbox'].map((sel) => {
    const st = getComputedStyle(document.querySelector(sel));
    return [sel, st.printColorAdjust, st.webkitPrintColorAdjust];
  }));
  assert.deepEqual(adjust, [['tr.w td', 'exact', 'exact'], ['.wbox', 'exact', 'exact']]);

  // As the print dialog makes it: A4, the page's own margins, background graphics off.
  const pdf = await popup.pdf({ format: 'A4' });
  const dir = await ensureArtifactsDir();
  await writeFile(path.join(dir, 'summary-clinic.pdf'), pdf);
  const printed = readPDF(pdf);
  assert.equal(printed.pages, 1);
  assert.ok(printed.fills.has(TINT), `tint among the fills ${[...printed.fills].join(' ')}`);

  // Without the exact adjustment the tint is dropped: the fill above is the marks' own.
  await popup.addStyleTag({ content: '.wbox, tr.w td { print-color-adjust: economy !important; }' });
  assert.equal(readPDF(await popup.pdf({ format: 'A4' })).fills.has(TINT), false);
});

test('the printed summary of 30 devices with four to six ports each: one A4 page, one line a row, no text under 7 pt', T, async (t) => {
  const { page } = await mainPage(t);
  const feed = await feedScans(page);
  const rows = busyClinic();
  assert.equal(rows.length, 30);
  assert.ok(rows.every((r) => { const n = r.open.split(' ').length; return n >= 4 && n <= 6; }));
  await fedScan(page, feed, { pc: header(), rows });
  const popup = await openSummary(page);
  const s = await read(popup);
  assert.equal(s.lines.length, 30);
  assert.equal(s.lines[2].cells[4], '21 23 80 443 554 8000');
  assert.equal(s.legend, '포트: 21 FTP · 22 SSH · 23 Telnet · 80 HTTP · 139 NetBIOS · 443 HTTPS · 445 SMB · ' +
    '515 LPR · 554 RTSP · 631 IPP · 3389 RDP · 5000 DSM · 5001 DSM-S · 5900 VNC · 8000 CCTV · 9100 RAW-Print');

  // Laid out as on paper: the width of A4 inside the page's margins of 10 mm.
  await popup.setViewportSize({ width: Math.round((210 - 20) / 25.4 * 96), height: 1000 });
  await popup.emulateMedia({ media: 'print' });
  const look = await popup.evaluate(() => {
    // Every row is one line: no cell wraps.
    const heights = [...document.querySelectorAll('tbody tr')].map((tr) => tr.getBoundingClientRect().height);
    const small = [...document.querySelectorAll('body *')].filter((e) => e.childNodes.length &&
      [...e.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim() !== '') &&
      getComputedStyle(e).display !== 'none' && parseFloat(getComputedStyle(e).fontSize) < 7 * 96 / 72)
      .map((e) => e.tagName + '.' + e.className);
    const wrapped = [...document.querySelectorAll('tbody td')].filter((td) => {
      const r = document.createRange();
      r.selectNodeContents(td);
      return new Set([...r.getClientRects()].map((x) => Math.round(x.top))).size > 1;
    }).map((td) => td.textContent);
    // The names themselves are whole; only a model may end in an ellipsis.
    const cutNames = [...document.querySelectorAll('tbody td.nm')].filter((td) =>
      [...td.querySelectorAll('b')].some((b) => b.getBoundingClientRect().right > td.getBoundingClientRect().right))
      .map((td) => td.textContent);
    return { rows: heights.length, wrapped, cutNames, small };
  });
  assert.deepEqual(look, { rows: 30, wrapped: [], cutNames: [], small: [] });
  const pdf = await popup.pdf({ format: 'A4' });
  await writeFile(path.join(await ensureArtifactsDir(), 'summary-busy-clinic.pdf'), pdf);
  assert.equal(readPDF(pdf).pages, 1);
});

test('a refused summary window: the alert and no other change', T, async (t) => {
  const { page, context } = await mainPage(t);
  // What a popup blocker does to the page: window.open answers null.
  await page.evaluate(() => { window.open = () => null; });
  const feed = await feedScans(page);
  await fedScan(page, feed, { pc: header(), rows: [row({ ip: '192.168.0.9' })] });
  const status = await page.textContent('#status');
  const dialogs = [];
  page.on('dialog', (d) => { dialogs.push([d.type(), d.message()]); d.accept(); });
  await page.click('#reportBtn');
  await page.waitForTimeout(300);
  assert.deepEqual(dialogs, [['alert', BLOCKED]]);
  assert.equal(context.pages().length, 1);
  assert.equal(await page.textContent('#status'), status);
  assert.equal(await page.isEnabled('#reportBtn'), true);
});

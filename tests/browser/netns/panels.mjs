// The result panels, the table's filter and sort and the IP map, fed with made-up finished scans
// (cases a loopback network cannot produce). The range box still holds the loopback range.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { ensureArtifactsDir, launchBrowser, startApp } from '../harness.mjs';
import {
  clinic, feedScans, fedScan, header, isOn, row, signedIn, statusText, tableLines, tileCounts,
} from './lib.mjs';

const T = { timeout: 120000 };

let chrome;
before(async () => { chrome = await launchBrowser(); });
after(async () => { if (chrome) await chrome.close(); });

// Closing a page ends its server (the quit beacon), so each test has its own.
async function fedPage(t) {
  const app = await startApp();
  t.after(() => app.stop());
  const { page } = await signedIn(chrome, app, t);
  const feed = await feedScans(page);
  return { page, feed };
}

const css = (page, sel, ...props) => page.$eval(sel, (el, ps) => {
  const s = getComputedStyle(el);
  return ps.map((p) => s.getPropertyValue(p));
}, props);

const RICH = {
  pc: header({
    hasPrev: true, prevTime: '2025-02-11 14:30', newN: 1, chgN: 1, goneN: 2,
    gone: ['192.168.0.23 (00-1A-2B-3C-4D-5E) 프린터', '192.168.0.40'],
    anomaly: [
      '같은 MAC 00-11-22-33-44-55 가 여러 IP에 사용됨: 192.168.0.10, 192.168.0.11',
      'IP 192.168.0.30 의 MAC이 조사 중 바뀜(IP 충돌 의심): 00-AA-BB-CC-DD-01 → 00-AA-BB-CC-DD-02',
    ],
  }),
  rows: [
    row({ ip: '192.168.0.1', vendor: 'ipTIME', kind: '공유기/게이트웨이', note: '게이트웨이', open: '80(HTTP)' }),
    row({ ip: '192.168.0.2' }),
    row({ ip: '192.168.0.7', host: 'DESK-1', kind: 'PC/윈도우', os: 'Windows', note: '이 PC', open: '445(SMB)' }),
    row({ ip: '192.168.0.9', vendor: 'Canon', kind: '프린터', change: '신규', open: '9100(RAW-Print)' }),
    row({ ip: '192.168.0.10', host: 'nas01', vendor: 'Synology', kind: 'NAS', warn: 'Telnet(23)',
      open: '23(Telnet) 5000(DSM)', change: 'MAC변경', mac: '00-11-32-AA-BB-CC' }),
    row({ ip: '192.168.0.20', vendor: 'Hikvision', kind: 'CCTV', open: '554(RTSP)' }),
    row({ ip: '192.168.0.30', vendor: '(랜덤MAC)', kind: '모바일(랜덤MAC)', stat: 'ARP만' }),
    row({ ip: '192.168.0.40', vendor: 'Apple', kind: 'Mac/모바일' }),
    row({ ip: '192.168.0.41', vendor: 'Cisco', kind: '네트워크(추정)' }),
    row({ ip: '192.168.0.42', vendor: 'KYOCERA (SNMP)', kind: '프린터(SNMP)', warn: 'FTP(21),Telnet(23)',
      open: '21(FTP) 23(Telnet) 9100(RAW-Print)' }),
  ],
};

test('panels: PC and gateway notes, tiles, warnings, anomalies, changes', T, async (t) => {
  const { page, feed } = await fedPage(t);
  await fedScan(page, feed, RICH);
  assert.equal(await statusText(page), '완료 — 10대 발견. 바탕화면에 저장하려면 [결과 저장].');
  await page.screenshot({ path: path.join(await ensureArtifactsDir(), 'main-panels.png'), fullPage: true });

  assert.deepEqual(await page.$$eval('#pcgrid .pair', (ps) => ps.map((p) => p.textContent)), [
    '거래처샘플의원', '조사시각2025-03-04 09:05:07', '이 PC192.168.0.7/24', '어댑터이더넷', '게이트웨이192.168.0.1',
    '공인 IP203.0.113.9', '호스트명DESK-1', 'OSWindows 10 Pro', '스캔범위192.168.0.1 ~ 192.168.0.254',
  ]);
  const [keyColor, keyWeight, keyMin] = await css(page, '#pcgrid .k', 'color', 'font-weight', 'min-width');
  assert.deepEqual([keyColor, Number(keyWeight) >= 600, keyMin], ['rgb(91, 107, 122)', true, '74px']);

  // A printer with a warning counts once in each; 공유기 and 네트워크 are network gear; Mac and mobile are PCs.
  assert.deepEqual(await tileCounts(page), [
    ['발견 장비', 10], ['프린터', 2], ['NAS', 1], ['CCTV', 1], ['PC/모바일', 3], ['네트워크', 2], ['보안주의', 2],
  ]);
  assert.deepEqual(await css(page, '#kpis .kpi.warn', 'border-top-color', 'background-color'),
    ['rgb(243, 198, 192)', 'rgb(253, 236, 234)']);
  assert.deepEqual(await css(page, '#kpis .kpi.warn .n', 'color', 'font-size'), ['rgb(192, 57, 43)', '26px']);
  assert.deepEqual(await css(page, '#kpis .kpi .l', 'font-size'), ['12.5px']);

  assert.deepEqual(await page.$$eval('#banner li', (l) => l.map((x) => x.textContent)),
    ['192.168.0.10  Synology  — Telnet(23)', '192.168.0.42  KYOCERA (SNMP)  — FTP(21),Telnet(23)']);
  assert.match(await page.textContent('#banner'), /^⚠ 위험 포트가 열린 장비 2대 — 원격접속\/랜섬 침투 경로가 될 수 있습니다\./);
  assert.deepEqual(await css(page, '#banner', 'color', 'background-color', 'border-top-color', 'font-size'),
    ['rgb(192, 57, 43)', 'rgb(253, 236, 234)', 'rgb(243, 198, 192)', '14px']);
  assert.equal(await css(page, '#banner li', 'font-weight').then((v) => v[0]), '400');

  assert.equal(await page.evaluate(() => document.getElementById('anomaly').firstChild.textContent),
    '⚠ 이상 징후 2건');
  assert.deepEqual(await page.$$eval('#anomaly li', (l) => l.map((x) => x.textContent)), RICH.pc.anomaly);
  assert.deepEqual(await css(page, '#anomaly', 'color', 'background-color', 'border-top-color'),
    ['rgb(154, 91, 20)', 'rgb(255, 247, 236)', 'rgb(240, 214, 179)']);

  assert.equal(await page.textContent('#changes .ch'), '지난 조사(2025-02-11 14:30) 대비 변동');
  assert.deepEqual(await page.$$eval('#changes .chip', (c) => c.map((x) => x.textContent)),
    ['신규 1', 'MAC변경 1', '사라짐 2']);
  assert.deepEqual(await css(page, '#changes .chip.new', 'color', 'background-color', 'border-top-color'),
    ['rgb(26, 127, 75)', 'rgb(238, 246, 239)', 'rgb(207, 230, 211)']);
  assert.deepEqual(await css(page, '#changes .chip.chg', 'color', 'background-color', 'border-top-color'),
    ['rgb(154, 91, 20)', 'rgb(255, 247, 236)', 'rgb(240, 214, 179)']);
  assert.deepEqual(await css(page, '#changes .chip.gone', 'color', 'background-color'),
    ['rgb(91, 107, 122)', 'rgb(244, 247, 250)']);
  assert.equal(await page.textContent('#changes .gl'), '사라진 장비:');
  assert.deepEqual(await page.$$eval('#changes li', (l) => l.map((x) => x.textContent)), RICH.pc.gone);

  // Lines: notes, change badges, chips by class, the warning pill.
  const lines = await page.$$eval('#tbody tr', (trs) => trs.map((tr) => ({
    ip: tr.cells[0].textContent,
    cls: tr.className,
    host: tr.cells[1].textContent,
    deco: [...tr.cells[1].querySelectorAll('span')].map((s) => s.className),
    chip: tr.cells[3].firstElementChild.className,
    pill: tr.cells[6].textContent,
  })));
  assert.deepEqual(lines, [
    { ip: '192.168.0.1', cls: 'gw', host: '게이트웨이', deco: ['note'], chip: 'kind net', pill: '' },
    { ip: '192.168.0.2', cls: '', host: '-', deco: [], chip: 'kind etc', pill: '' },
    { ip: '192.168.0.7', cls: 'me', host: 'DESK-1이 PC', deco: ['note'], chip: 'kind pc', pill: '' },
    { ip: '192.168.0.9', cls: '', host: '신규', deco: ['chgbadge new'], chip: 'kind printer', pill: '' },
    { ip: '192.168.0.10', cls: '', host: 'nas01MAC변경', deco: ['chgbadge chg'], chip: 'kind nas', pill: 'Telnet(23)' },
    { ip: '192.168.0.20', cls: '', host: '-', deco: [], chip: 'kind cctv', pill: '' },
    { ip: '192.168.0.30', cls: '', host: '-', deco: [], chip: 'kind pc', pill: '' },
    { ip: '192.168.0.40', cls: '', host: '-', deco: [], chip: 'kind pc', pill: '' },
    { ip: '192.168.0.41', cls: '', host: '-', deco: [], chip: 'kind net', pill: '' },
    { ip: '192.168.0.42', cls: '', host: '-', deco: [], chip: 'kind printer', pill: 'FTP(21),Telnet(23)' },
  ]);
  const chip = (sel) => css(page, sel, 'background-color', 'border-top-color', 'color');
  assert.deepEqual(await chip('.kind.printer'), ['rgb(238, 246, 239)', 'rgb(207, 230, 211)', 'rgb(26, 127, 75)']);
  assert.deepEqual(await chip('.kind.nas'), ['rgb(238, 242, 255)', 'rgb(205, 216, 245)', 'rgb(43, 75, 214)']);
  assert.deepEqual(await chip('.kind.cctv'), ['rgb(255, 243, 230)', 'rgb(240, 214, 179)', 'rgb(154, 91, 20)']);
  assert.deepEqual(await chip('.kind.pc'), ['rgb(243, 245, 247)', 'rgb(221, 227, 234)', 'rgb(57, 66, 77)']);
  assert.deepEqual(await chip('.kind.net'), ['rgb(234, 247, 251)', 'rgb(196, 230, 239)', 'rgb(17, 104, 128)']);
  assert.deepEqual((await chip('.kind.etc')).slice(0, 2), ['rgb(244, 247, 250)', 'rgb(227, 232, 238)']);
  assert.deepEqual(await css(page, '.warnpill', 'color', 'background-color', 'font-weight', 'font-size'),
    ['rgb(192, 57, 43)', 'rgb(253, 236, 234)', '700', '12px']);
  assert.deepEqual(await css(page, '#tbody tr.me td', 'background-color'), ['rgb(251, 253, 255)']);
  assert.deepEqual(await css(page, '#tbody tr.gw td', 'background-color'), ['rgb(251, 253, 255)']);
  assert.deepEqual(await css(page, '#tbody .note', 'color', 'font-weight', 'font-size'), ['rgb(31, 111, 235)', '700', '12px']);
  assert.deepEqual(await css(page, '.chgbadge.new', 'color', 'font-size', 'font-weight'), ['rgb(26, 127, 75)', '11.5px', '700']);
  assert.deepEqual(await css(page, '.chgbadge.chg', 'color'), ['rgb(154, 91, 20)']);

  // The table frame: widths, one-line cells, sticky header.
  const frame = await page.evaluate(() => {
    const tbl = document.getElementById('tbl');
    const th = [...tbl.tHead.rows[0].cells];
    const td = document.querySelector('#tbody tr').cells;
    const s = (el) => getComputedStyle(el);
    return {
      labels: th.map((c) => c.firstChild.textContent),
      widths: th.map((c) => Math.round(c.getBoundingClientRect().width)),
      minWidth: s(tbl).minWidth, layout: s(tbl).tableLayout, font: s(tbl).fontSize,
      sticky: s(th[0]).position, select: s(th[0]).userSelect, cursor: s(th[0]).cursor,
      wrapMax: s(document.getElementById('tablewrap')).maxHeight,
      wrapOverflow: s(document.getElementById('tablewrap')).overflow,
      clip: [...td].map((c) => [s(c).whiteSpace, s(c).textOverflow, s(c).overflow]),
      mono: s(td[7]).fontFamily, ipWeight: s(td[0]).fontWeight, ipNum: s(td[0]).fontVariantNumeric,
    };
  });
  assert.deepEqual(frame.labels, ['IP ', '호스트명(장비이름) ', '제조사 ', '장비 ', 'OS ', '열린 포트 ', '보안 ', 'MAC ']);
  const fixed = [116, 216, 162, 172, 96, null, 114, 180];
  fixed.forEach((w, i) => { if (w) assert.equal(frame.widths[i], w, frame.labels[i]); });
  assert.ok(frame.widths[5] >= 1160 - 1036, 'the open-ports column takes the rest');
  assert.deepEqual([frame.minWidth, frame.layout, frame.font], ['1160px', 'fixed', '14px']);
  assert.deepEqual([frame.sticky, frame.select, frame.cursor], ['sticky', 'none', 'pointer']);
  assert.deepEqual([frame.wrapMax, frame.wrapOverflow], ['460px', 'auto']);
  const clipped = ['nowrap', 'ellipsis', 'hidden'];
  const loose = ['nowrap', 'clip', 'visible'];
  assert.deepEqual(frame.clip, [loose, clipped, clipped, loose, clipped, clipped, clipped, loose]);
  assert.equal(frame.mono, 'Consolas, D2Coding, monospace');
  assert.deepEqual([frame.ipWeight, frame.ipNum], ['700', 'tabular-nums']);

  // The header row stays in view while the body scrolls.
  const stuck = await page.evaluate(() => {
    const wrap = document.getElementById('tablewrap');
    wrap.style.maxHeight = '120px';
    wrap.scrollTop = 200;
    const r = wrap.getBoundingClientRect().top;
    const h = document.querySelector('#tbl th').getBoundingClientRect().top;
    wrap.style.maxHeight = '';
    wrap.scrollTop = 0;
    return Math.round(h - r);
  });
  assert.ok(stuck >= 0 && stuck <= 2, `header at ${stuck}px from the top of the scrolled box`);

  // A later survey with nothing to warn about and no change: panels follow the new result.
  await fedScan(page, feed, {
    pc: header({ hasPrev: true, prevTime: '2025-03-04 09:05', anomaly: null, gone: null }),
    rows: [row({ ip: '192.168.0.1', kind: '공유기/게이트웨이', note: '게이트웨이' })],
  });
  assert.equal(await isOn(page, 'banner'), false);
  assert.equal(await isOn(page, 'anomaly'), false);
  assert.equal(await page.textContent('#changes .ch'), '지난 조사(2025-03-04 09:05) 대비 변동 없음');
  assert.deepEqual(await page.$$eval('#changes .chip', (c) => c.map((x) => x.textContent)),
    ['신규 0', 'MAC변경 0', '사라짐 0']);
  assert.equal(await page.$$eval('#changes .gl, #changes li', (e) => e.length), 0);
  assert.equal(await page.$$eval('#kpis .kpi.warn', (e) => e.length), 0);

  // An empty result: zero tiles, the empty message, every optional panel hidden.
  await fedScan(page, feed, { pc: header({ base: '', range: '', hasPrev: false }), rows: null });
  assert.equal(await statusText(page), '완료 — 0대 발견. 바탕화면에 저장하려면 [결과 저장].');
  assert.deepEqual((await tileCounts(page)).map(([, n]) => n), [0, 0, 0, 0, 0, 0, 0]);
  for (const id of ['banner', 'anomaly', 'changes', 'ipmapbox']) assert.equal(await isOn(page, id), false, id);
  for (const id of ['pcinfo', 'kpis', 'tools', 'tablewrap', 'foot']) assert.equal(await isOn(page, id), true, id);
  assert.equal(await page.locator('#empty').isVisible(), true);
  assert.equal(await page.textContent('#empty'), '발견된 장비가 없습니다.');
  assert.equal(await page.textContent('#count'), '0 / 0 대');
  assert.equal(await page.$$eval('#tbody tr', (e) => e.length), 0);
});

// WCAG contrast ratio of two computed colours ("rgb(r, g, b)").
function contrast(fg, bg) {
  const lum = (c) => {
    const [r, g, b] = c.match(/\d+(\.\d+)?/g).slice(0, 3).map((v) => {
      const x = Number(v) / 255;
      return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [hi, lo] = [lum(fg), lum(bg)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// Measures, at the current window size, what a field technician reads at a glance.
const layout = (page) => page.evaluate(() => {
  const $ = (id) => document.getElementById(id);
  const box = (el) => el.getBoundingClientRect();
  const bar = [...document.querySelector('.bar').children].filter((el) => box(el).width > 0).map(box);
  const site = $('site');
  const typed = site.value;
  site.value = site.placeholder;
  const placeholder = { scroll: site.scrollWidth, client: site.clientWidth };
  site.value = typed;
  const tiles = [...$('kpis').children].map(box);
  const pill = [...document.querySelectorAll('#tbody .warnpill')].find((p) => p.textContent.includes('VNC(5900)') &&
    p.textContent.includes('FTP(21)'));
  const cell = pill.parentElement;
  // Each port of the pill is one text node: a node on more than one line is a port cut in two.
  const ports = [...pill.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => {
    const r = document.createRange();
    r.selectNodeContents(n);
    return [n.textContent, r.getClientRects().length];
  });
  return {
    barLines: Math.max(...bar.map((r) => r.bottom)) - Math.min(...bar.map((r) => r.top)) <=
      Math.max(...bar.map((r) => r.height)) + 1 ? 1 : 2,
    placeholder,
    tiles: { rows: new Set(tiles.map((r) => Math.round(r.top))).size,
      left: tiles[0].left - box($('kpis')).left, right: box($('kpis')).right - tiles[tiles.length - 1].right },
    os: [...document.querySelectorAll('#tbody td.os')].filter((td) => td.scrollWidth > td.clientWidth)
      .map((td) => td.textContent),
    pill: { text: pill.textContent, title: pill.title, ports,
      inside: box(pill).right <= box(cell).right && box(pill).bottom <= box(cell).bottom &&
        pill.scrollWidth <= pill.clientWidth },
  };
});

test('at 1280, 1366 and 1920 wide: the bar on one line, the whole placeholder, OS names and risky ports, '
  + 'tiles across the width, readable IP-map numbers', T, async (t) => {
  const { page, feed } = await fedPage(t);
  await fedScan(page, feed, { pc: header(), rows: clinic().slice(0, 22) });
  const dir = await ensureArtifactsDir();
  for (const [width, height] of [[1280, 800], [1366, 768], [1920, 1080]]) {
    await page.setViewportSize({ width, height });
    const m = await layout(page);
    const at = `${width}x${height}`;
    await page.screenshot({ path: path.join(dir, `main-clinic-${width}.png`), fullPage: true });
    assert.equal(m.barLines, 1, `the bar on one line at ${at}`);
    assert.ok(m.placeholder.scroll <= m.placeholder.client, `the placeholder fits at ${at}: ${JSON.stringify(m.placeholder)}`);
    assert.equal(m.tiles.rows, 1, at);
    assert.ok(Math.abs(m.tiles.left) < 1 && Math.abs(m.tiles.right) < 1, `the tiles fill the row at ${at}: ${JSON.stringify(m.tiles)}`);
    assert.deepEqual(m.os, [], `OS names cut at ${at}`);
    assert.equal(m.pill.text, 'FTP(21),Telnet(23),RDP(3389),VNC(5900)');
    assert.equal(m.pill.title, m.pill.text);
    assert.deepEqual(m.pill.ports, [['FTP(21),', 1], ['Telnet(23),', 1], ['RDP(3389),', 1], ['VNC(5900)', 1]], at);
    assert.ok(m.pill.inside, `the pill lies inside its cell at ${at}`);
  }
  // Every pill shows its whole text and carries it as its tooltip.
  const pills = await page.$$eval('#tbody .warnpill', (ps) => ps.map((p) => [p.textContent, p.title,
    p.getBoundingClientRect().right <= p.parentElement.getBoundingClientRect().right]));
  assert.deepEqual(pills, ['RDP(3389)', 'RDP(3389),VNC(5900)', 'FTP(21),Telnet(23),RDP(3389),VNC(5900)',
    'FTP(21),Telnet(23)', 'Telnet(23)'].map((w) => [w, w, true]));

  // The numbers of unused addresses against their own background.
  const unused = await page.$$eval('#ipmap .c', (cs) => cs.filter((c) => c.className === 'c').map((c) => {
    const s = getComputedStyle(c);
    return [s.color, s.backgroundColor];
  }));
  assert.equal(unused.length, 254 - 22);
  for (const pair of new Set(unused.map((u) => JSON.stringify(u)))) {
    const [fg, bg] = JSON.parse(pair);
    const ratio = contrast(fg, bg);
    assert.ok(ratio >= 4.5, `${fg} on ${bg} is ${ratio.toFixed(2)}:1`);
  }
});

test('filter and sort: IP numbers, text keys, arrows, the reset button and the count', T, async (t) => {
  const { page, feed } = await fedPage(t);
  const rows = [
    row({ ip: '192.168.0.10', host: 'beta', vendor: 'Canon', kind: '프린터', mac: '00-1A-2B-3C-4D-5E', os: 'Linux/기기', open: '80(HTTP)' }),
    row({ ip: '192.168.0.9', vendor: 'ipTIME', kind: '공유기/게이트웨이' }),
    row({ ip: '192.168.0.100', host: 'Alpha', kind: 'NAS', open: '23(Telnet)', warn: 'Telnet(23)',
      model: 'QNAP TS-453D' }),
    row({ ip: '192.168.0.2', host: 'gamma', vendor: 'Samsung', kind: '모바일(추정)', os: 'Windows' }),
  ];
  await fedScan(page, feed, { pc: header(), rows });
  const ips = async () => (await tableLines(page)).map((l) => l[0]);
  const heads = () => page.$$eval('#tbl th', (th) => th.map((c) => {
    const a = c.querySelector('.arr');
    return a.textContent + (a.classList.contains('on') ? '*' : '');
  }));
  const hintShown = async () => [await page.locator('#sortHint').isVisible(), await page.locator('#resetSort').isVisible()];
  const click = (label) => page.locator('#tbl th', { hasText: label }).click();

  assert.deepEqual(await ips(), ['192.168.0.2', '192.168.0.9', '192.168.0.10', '192.168.0.100']);
  assert.deepEqual(await heads(), ['▲*', '⇅', '⇅', '⇅', '⇅', '⇅', '⇅', '⇅']);
  assert.deepEqual(await hintShown(), [true, false]);
  assert.equal(await page.textContent('#sortHint'), '열 제목을 클릭하면 정렬 (▲오름/▼내림)');
  assert.equal(await page.textContent('#resetSort'), '정렬 초기화');
  assert.deepEqual(await css(page, '#tbl th .arr.on', 'color'), ['rgb(31, 111, 235)']);
  assert.deepEqual(await css(page, '#tbl th:nth-child(2) .arr', 'color'), ['rgb(194, 204, 214)']);

  await click('IP');
  assert.deepEqual(await ips(), ['192.168.0.100', '192.168.0.10', '192.168.0.9', '192.168.0.2']);
  assert.deepEqual(await heads(), ['▼*', '⇅', '⇅', '⇅', '⇅', '⇅', '⇅', '⇅']);
  assert.deepEqual(await hintShown(), [false, true]);

  // Text keys compare lower-cased text: "-" first, then letters whatever their case.
  await click('호스트명');
  assert.deepEqual(await ips(), ['192.168.0.9', '192.168.0.100', '192.168.0.10', '192.168.0.2']);
  assert.deepEqual(await heads(), ['⇅', '▲*', '⇅', '⇅', '⇅', '⇅', '⇅', '⇅']);
  await click('호스트명');
  assert.deepEqual(await ips(), ['192.168.0.2', '192.168.0.10', '192.168.0.100', '192.168.0.9']);
  await click('제조사');
  assert.deepEqual(await ips(), ['192.168.0.100', '192.168.0.10', '192.168.0.9', '192.168.0.2']);
  // Equal keys keep the order of the done event, in both directions.
  await click('OS');
  assert.deepEqual(await ips(), ['192.168.0.9', '192.168.0.100', '192.168.0.10', '192.168.0.2']);
  await click('OS');
  assert.deepEqual(await ips(), ['192.168.0.2', '192.168.0.10', '192.168.0.9', '192.168.0.100']);
  await click('보안');
  assert.deepEqual(await ips(), ['192.168.0.10', '192.168.0.9', '192.168.0.2', '192.168.0.100']);

  await page.click('#resetSort');
  assert.deepEqual(await ips(), ['192.168.0.2', '192.168.0.9', '192.168.0.10', '192.168.0.100']);
  assert.deepEqual(await heads(), ['▲*', '⇅', '⇅', '⇅', '⇅', '⇅', '⇅', '⇅']);
  assert.deepEqual(await hintShown(), [true, false]);

  // The announced model stands under the name, in lighter type.
  assert.deepEqual(await page.$$eval('#tbody td.host', (tds) => tds.map((td) => td.textContent)),
    ['gamma', '-', 'beta', 'AlphaQNAP TS-453D']);
  assert.deepEqual(await css(page, '#tbody td.host .model', 'display', 'font-weight', 'font-size'),
    ['block', '400', '12px']);
  assert.equal(await page.getAttribute('#tbody tr:last-child td.host', 'title'), 'Alpha\nQNAP TS-453D');

  // The filter: trimmed, case-insensitive, over ip, mac, vendor, kind, host and model only.
  assert.equal(await page.getAttribute('#filter', 'placeholder'), '필터: IP·제조사·장비·호스트명 검색');
  for (const [f, want] of [
    ['BETA', ['192.168.0.10']],
    ['00-1a-2b', ['192.168.0.10']],
    ['IPtime', ['192.168.0.9']],
    ['공유기', ['192.168.0.9']],
    ['  192.168.0.10 ', ['192.168.0.10', '192.168.0.100']],
    ['a', ['192.168.0.2', '192.168.0.10', '192.168.0.100']],
    ['telnet', []],
    ['windows', []],
    ['80(http)', []],
    ['ts-453', ['192.168.0.100']],
  ]) {
    await page.fill('#filter', f);
    assert.deepEqual(await ips(), want, f);
    assert.equal(await page.textContent('#count'), `${want.length} / 4 대`, f);
    assert.equal(await page.locator('#empty').isVisible(), want.length === 0, f);
  }
  assert.deepEqual((await tileCounts(page)).map(([, n]) => n), [4, 1, 1, 0, 1, 1, 1], 'tiles count every row');

  // The filter text and the sort apply to the next result too.
  await page.fill('#filter', 'a');
  await click('호스트명');
  await click('호스트명');
  await fedScan(page, feed, { pc: header(), rows: [...rows, row({ ip: '192.168.0.3', host: 'delta' })] });
  assert.equal(await page.inputValue('#filter'), 'a');
  assert.deepEqual(await ips(), ['192.168.0.2', '192.168.0.3', '192.168.0.10', '192.168.0.100']);
  assert.deepEqual(await heads(), ['⇅', '▼*', '⇅', '⇅', '⇅', '⇅', '⇅', '⇅']);
  assert.equal(await page.textContent('#count'), '4 / 5 대');
});

test('the IP map: own, gateway and used cells, tooltips, the toggle, no map without a base', T, async (t) => {
  const { page, feed } = await fedPage(t);
  await fedScan(page, feed, {
    pc: header(),
    rows: [
      row({ ip: '192.168.0.1', vendor: 'ipTIME', note: '게이트웨이' }),
      row({ ip: '192.168.0.20', host: 'cam-1', vendor: 'Hikvision' }),
      row({ ip: '192.168.0.21', vendor: 'Canon' }),
      row({ ip: '192.168.0.22', host: 'say "hi"' }),
      row({ ip: '192.168.0.30', host: 'old' }),
      row({ ip: '192.168.0.30', host: 'new', vendor: 'LG' }),
      row({ ip: '192.168.0.254' }),
    ],
  });
  assert.equal(await page.textContent('#ipmapbox .mh b'), 'IP 사용 현황');
  assert.equal(await page.textContent('#ipmaprange'), '(192.168.0.1 ~ 192.168.0.254)');
  assert.deepEqual(await page.$$eval('#ipmapbox .legend', (l) => l.map((x) => x.textContent)), ['사용중', '미사용']);
  assert.equal(await page.textContent('#ipmapToggle'), '접기 ▴');
  const cells = await page.$$eval('#ipmap .c', (cs) => cs.map((c) => [c.textContent, c.className, c.title]));
  assert.equal(cells.length, 254);
  assert.deepEqual(cells.map((c) => c[0]), Array.from({ length: 254 }, (_, i) => String(i + 1)));
  const marked = cells.filter(([, c]) => c !== 'c');
  assert.deepEqual(marked, [
    ['1', 'c gw', '192.168.0.1  [게이트웨이]'],
    ['7', 'c me', '192.168.0.7  [이 PC]'],
    ['20', 'c used', '192.168.0.20  cam-1 Hikvision'],
    ['21', 'c used', '192.168.0.21  Canon'],
    ['22', 'c used', '192.168.0.22  say hi '],
    ['30', 'c used', '192.168.0.30  new LG'],
    ['254', 'c used', '192.168.0.254  '],
  ]);
  assert.equal(cells[1][2], '192.168.0.2  (미사용)');
  const look = (n) => css(page, `#ipmap .c:nth-child(${n})`, 'background-color', 'border-top-color', 'color', 'font-weight');
  assert.deepEqual(await look(7), ['rgb(154, 91, 20)', 'rgb(122, 72, 16)', 'rgb(255, 255, 255)', '700']);
  assert.deepEqual(await look(1), ['rgb(31, 111, 235)', 'rgb(26, 95, 208)', 'rgb(255, 255, 255)', '700']);
  assert.deepEqual(await look(20), ['rgb(44, 162, 95)', 'rgb(26, 127, 75)', 'rgb(255, 255, 255)', '700']);
  assert.equal((await look(2))[0], 'rgb(255, 255, 255)');
  const grid = await page.evaluate(() => {
    const g = document.getElementById('ipmap');
    const s = getComputedStyle(g);
    const w = [...g.children].map((c) => c.getBoundingClientRect().width);
    return { gap: s.columnGap, rowGap: s.rowGap, font: s.fontSize, num: s.fontVariantNumeric, min: Math.min(...w),
      fill: g.getBoundingClientRect().width - (g.lastElementChild.getBoundingClientRect().right - g.getBoundingClientRect().left) };
  });
  assert.deepEqual([grid.gap, grid.rowGap, grid.font, grid.num], ['4px', '4px', '11.5px', 'tabular-nums']);
  assert.ok(grid.min >= 42, `cells ${grid.min}px wide`);

  // The toggle, and a new result opens the grid again.
  await page.click('#ipmapToggle');
  assert.equal(await page.locator('#ipmap').isVisible(), false);
  assert.equal(await page.textContent('#ipmapToggle'), '펼치기 ▾');
  assert.equal(await page.locator('#ipmapbox').isVisible(), true);
  await page.click('#ipmapToggle');
  assert.equal(await page.locator('#ipmap').isVisible(), true);
  assert.equal(await page.textContent('#ipmapToggle'), '접기 ▴');
  await page.click('#ipmapToggle');

  // The PC's own address outside the range: no own cell; the gateway still marked.
  await fedScan(page, feed, { pc: header({ ip: '10.0.0.5' }), rows: [row({ ip: '192.168.0.7' })] });
  assert.equal(await page.locator('#ipmap').isVisible(), true);
  assert.equal(await page.textContent('#ipmapToggle'), '접기 ▴');
  assert.deepEqual(await page.$$eval('#ipmap .c:not([class="c"])', (cs) => cs.map((c) => [c.textContent, c.className])),
    [['1', 'c gw'], ['7', 'c used']]);

  // Without a base the map is hidden.
  await fedScan(page, feed, { pc: header({ base: '', range: '' }), rows: [row({ ip: '192.168.0.7' })] });
  assert.equal(await page.locator('#ipmapbox').isVisible(), false);
  assert.equal(await page.locator('#tablewrap').isVisible(), true);
});

test('survey values holding markup are shown as text', T, async (t) => {
  const { page, feed } = await fedPage(t);
  const bad = {
    host: '<img src=x onerror="window.__x=1">&amp;',
    vendor: '"><script>window.__y=1</script>',
    kind: '<b>프린터</b>',
    open: '<i>80</i>',
    warn: '<u>RDP(3389)</u>',
    mac: '<s>00</s>',
    os: '<em>os</em>',
  };
  await fedScan(page, feed, {
    pc: header({ site: '<h1>병원</h1>', adapter: '<iframe>', anomaly: ['<img src=x onerror="window.__z=1">'],
      hasPrev: true, prevTime: '<br>', goneN: 1, gone: ['<marquee>gone</marquee>'] }),
    rows: [row({ ip: '192.168.0.5', ...bad })],
  }, '<h1>병원</h1>');
  const line = (await tableLines(page))[0];
  assert.deepEqual(line, ['192.168.0.5', bad.host, bad.vendor, bad.kind, bad.os, bad.open, bad.warn, bad.mac]);
  assert.equal(await page.getAttribute('#tbody td.host', 'title'), bad.host);
  assert.equal(await page.getAttribute('#tbody td.ven', 'title'), bad.vendor);
  assert.equal(await page.getAttribute('#tbody td.open', 'title'), bad.open);
  assert.equal(await page.$eval('#tbody .kind', (e) => e.className), 'kind etc');
  assert.equal(await page.textContent('#pcgrid .pair:first-child .v'), '<h1>병원</h1>');
  assert.equal(await page.textContent('#pcgrid .pair:nth-child(4) .v'), '<iframe>');
  assert.equal(await page.textContent('#anomaly li'), '<img src=x onerror="window.__z=1">');
  assert.equal(await page.textContent('#changes .ch'), '지난 조사(<br>) 대비 변동');
  assert.equal(await page.textContent('#changes li'), '<marquee>gone</marquee>');
  assert.equal(await page.textContent('#banner li'), `192.168.0.5  ${bad.vendor}  — ${bad.warn}`);
  assert.equal(await page.$eval('#ipmap .c:nth-child(5)', (c) => c.title),
    '192.168.0.5  <img src=x onerror=window.__x=1>&amp; ><script>window.__y=1</script>');
  const injected = await page.$$eval(
    '#main img, #main script, #main iframe, #main h1, #main marquee, #main br, #main i, #main u, #main s, #main em, #tbody b',
    (e) => e.length);
  assert.equal(injected, 0);
  assert.deepEqual(await page.evaluate(() => [window.__x, window.__y, window.__z]), [undefined, undefined, undefined]);
});

test('side windows: names, sizes, one window per name, closed when the page goes', T, async (t) => {
  const { page } = await fedPage(t);
  const token = await page.evaluate(() => sessionStorage.getItem('lvt_tok'));
  const feed = await feedScans(page);
  const popups = [];
  page.on('popup', (p) => popups.push(p));
  const nextPopup = () => page.waitForEvent('popup');

  await fedScan(page, feed, { pc: header({ site: '한빛 의원&1' }), rows: [row({ ip: '192.168.0.9' })] });
  const describe = async (p) => {
    await p.waitForLoadState();
    return p.evaluate(() => ({ name: window.name, path: location.pathname + location.search,
      size: [window.innerWidth, window.innerHeight] }));
  };

  const [ping] = await Promise.all([nextPopup(), page.click('#pingBtn')]);
  assert.deepEqual(await describe(ping), {
    name: 'velkping', path: `/pingpage?base=192.168.0&t=${token}`, size: [480, 560],
  });
  const site = encodeURIComponent('한빛 의원&1');
  const [live] = await Promise.all([nextPopup(), page.click('#watchBtn')]);
  assert.deepEqual(await describe(live), {
    name: 'velklive', path: `/livepage?t=${token}&site=${site}&mode=watch`, size: [720, 680],
  });
  // The speed test shares the live window: same window, new address.
  await Promise.all([live.waitForURL(/mode=speed$/), page.click('#speedBtn2')]);
  assert.equal((await describe(live)).path, `/livepage?t=${token}&site=${site}&mode=speed`);
  await Promise.all([ping.waitForEvent('load'), page.click('#pingBtn')]);
  assert.equal(popups.length, 2, 'open windows are reused');

  // A survey without a base: the ping tool has nothing to test.
  await fedScan(page, feed, { pc: header({ base: '', range: '' }), rows: null });
  await page.click('#pingBtn');
  await page.waitForTimeout(300);
  assert.equal((await describe(ping)).path, `/pingpage?base=192.168.0&t=${token}`);
  assert.equal(popups.length, 2);

  // A closed window is opened afresh.
  await ping.close();
  const [ping2] = await Promise.all([nextPopup(), page.click('#watchBtn').then(() => page.evaluate(() => {
    S.pc.base = '10.1.2';
    document.getElementById('pingBtn').click();
  }))]);
  assert.equal((await describe(ping2)).path, `/pingpage?base=10.1.2&t=${token}`);

  // Leaving the main page closes the side windows.
  await page.goto('about:blank');
  await Promise.all([ping2, live].map((p) => (p.isClosed() ? null : p.waitForEvent('close', { timeout: 5000 }))));
  assert.equal(ping2.isClosed() && live.isClosed(), true);
});

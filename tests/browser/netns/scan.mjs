// The scan flow against the real executable sweeping fake devices on 127.0.0.x.
import assert from 'node:assert/strict';
import { existsSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { ensureArtifactsDir, launchBrowser, startApp } from '../harness.mjs';
import {
  SCAN_NET, closeAll, controls, feedScans, fedScan, guardScans, header, isOn, listener, row, scan, signedIn,
  statusText, tableLines, tileCounts, webServer,
} from './lib.mjs';

const T = { timeout: 240000 };
const FORMAT = '대역 형식이 올바르지 않습니다. 예) 192.168.10  (앞 3자리)';
const BROKEN = '오류: 스캔 연결이 끊겼습니다. 다시 시도해 주세요.';
// At most 40 characters: the title probe cuts longer ones.
const MARKUP_TITLE = '<img src=x onerror=__p=1><b>Lab & "Co"';

let chrome;
let devices = [];
before(async () => {
  chrome = await launchBrowser();
  devices = await Promise.all([
    listener('127.0.0.1', 22),                  // the PC itself
    webServer('127.0.0.5', 80, '<html><head><title>Synology DiskStation</title></head></html>'),
    listener('127.0.0.5', 5000),                // NAS
    listener('127.0.0.6', 9100),                // printer
    listener('127.0.0.6', 515),
    listener('127.0.0.7', 3389),                // remote desktop: warned
    listener('127.0.0.7', 445),
    listener('127.0.0.8', 554),                 // camera
    webServer('127.0.0.11', 80,                 // a title that is markup once its entities are read
      '<title>&lt;img src=x onerror=__p=1&gt;<b>Lab &amp; &quot;Co&quot;</title>'),
    listener('127.0.0.200', 80),                // silent: its SYNs are dropped
  ]);
});
after(async () => {
  await closeAll(devices);
  if (chrome) await chrome.close();
});

async function app(t) {
  const a = await startApp();
  t.after(() => a.stop());
  return a;
}

// Records the status line, the bar and the busy controls at every change, from now on.
function recordStates(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    window.__states = [];
    const rec = () => window.__states.push({
      status: $('status').textContent,
      width: $('progbar').style.width,
      prog: $('prog').classList.contains('on'),
      scan: $('scanBtn').disabled,
      site: $('site').disabled,
      csv: $('csvBtn').disabled,
      open: $('openBtn').disabled,
      ledger: $('ledgerBtn').disabled,
      report: $('reportBtn').disabled,
      pcinfo: $('pcinfo').classList.contains('on'),
    });
    new MutationObserver(rec).observe($('status'), { childList: true, characterData: true, subtree: true });
    new MutationObserver(rec).observe($('progbar'), { attributes: true });
  });
}

const states = (page) => page.evaluate(() => window.__states);

test('the bar at load, the range box and the range check', T, async (t) => {
  const a = await app(t);
  const { page } = await signedIn(chrome, a, t);
  const scans = [];
  page.on('request', (r) => { if (new URL(r.url()).pathname === '/scan') scans.push(r.url()); });

  const bar = await page.$$eval('.bar > button', (bs) => bs.map((b) => ({
    id: b.id, text: b.textContent, title: b.getAttribute('title'), enabled: !b.disabled,
    primary: b.classList.contains('primary'),
  })));
  assert.deepEqual(bar, [
    { id: 'scanBtn', text: '스캔 시작', title: null, enabled: true, primary: true },
    { id: 'advToggle', text: '다른 대역 지정 ▾', title: '다른 층·다른 VLAN 등 특정 대역을 직접 지정', enabled: true, primary: false },
    { id: 'pingBtn', text: '핑 테스트', title: '앱 안에서 바로 핑 테스트', enabled: false, primary: false },
    { id: 'watchBtn', text: '실시간 감시', title: '별도 창에서 장비 UP/DOWN·끊김 실시간 감시', enabled: false, primary: false },
    { id: 'speedBtn2', text: '인터넷 속도측정', title: '별도 창에서 내 PC 인터넷 속도 측정', enabled: false, primary: false },
    { id: 'csvBtn', text: '결과 저장', title: '바탕화면에 폴더로 저장 (IP정리표.xlsx + 장비목록.csv + 요약.txt)', enabled: false, primary: true },
    { id: 'openBtn', text: '저장 폴더 열기', title: null, enabled: false, primary: false },
    { id: 'ledgerBtn', text: '전체 대장 열기', title: '모든 거래처가 누적되는 전체 자산 대장 (별도 1개 파일)', enabled: false, primary: false },
    { id: 'reportBtn', text: '요약 인쇄/PDF', title: '병원 전달용 1장 요약 — 인쇄하거나 PDF로 저장', enabled: false, primary: false },
  ]);
  // The spacer sits between the range toggle and the tool buttons.
  assert.equal(await page.$eval('#advToggle', (b) => b.nextElementSibling.className), 'spacer');
  assert.equal(await page.$eval('label[for=site]', (l) => l.textContent), '거래처(병원)명');
  assert.equal(await page.getAttribute('#site', 'placeholder'), "예: OO병원 (비우면 '미지정')");
  assert.equal(await page.getAttribute('#site', 'autocomplete'), 'off');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'site');
  assert.equal(await page.locator('#hint').innerHTML(),
    '<b>이 PC가 연결된 망(게이트웨이)을 자동으로 조사</b>합니다. 거래처명만 적고 <b>스캔 시작</b>을 누르세요.');
  for (const id of ['adv', 'prog', 'pcinfo', 'banner', 'anomaly', 'changes', 'kpis', 'tools', 'tablewrap',
    'ipmapbox', 'foot']) {
    assert.equal(await page.locator('#' + id).isVisible(), false, `${id} is hidden at load`);
  }
  assert.equal(await statusText(page), '');

  // The range box and its toggle.
  await page.click('#advToggle');
  assert.equal(await page.locator('#adv').isVisible(), true);
  assert.equal(await page.textContent('#advToggle'), '다른 대역 지정 ▴');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'net');
  assert.equal(await page.$eval('label[for=net]', (l) => l.textContent), '스캔할 대역(앞 3자리)');
  assert.equal(await page.getAttribute('#net', 'placeholder'), '예: 192.168.10');
  assert.equal(await page.getAttribute('#net', 'autocomplete'), 'off');
  assert.equal(await page.textContent('#adv .advnote'), '다른 층·다른 VLAN을 조사할 때만 입력하세요. 비워두면 자동입니다.');
  await page.click('#advToggle');
  assert.equal(await page.locator('#adv').isVisible(), false);
  assert.equal(await page.textContent('#advToggle'), '다른 대역 지정 ▾');
  await page.click('#advToggle');

  // Refused before any request, whether by button or by Enter in either field.
  for (const [bad, how] of [['192.168.10.5', 'click'], ['192.168.1O', 'net'], ['192.168', 'site'],
    ['1234.1.1', 'click'], [' 10.0.0.0.0 ', 'click'], ['127.000.000', 'click'], ['010.001.002', 'net'],
    ['127.0.01.0', 'click']]) {
    await page.fill('#net', bad);
    await page.evaluate(() => { document.getElementById('status').textContent = ''; });
    if (how === 'click') await page.click('#scanBtn');
    else await page.press('#' + how, 'Enter');
    assert.equal(await statusText(page), FORMAT, bad);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'net', bad);
    assert.equal(await isOn(page, 'prog'), false, bad);
  }
  await page.waitForTimeout(200);
  assert.deepEqual(scans, [], 'no scan was requested');
});

test('a survey: busy state, progress, done state, controls, save and reveal', T, async (t) => {
  const a = await app(t);
  const { page } = await signedIn(chrome, a, t);
  const token = await page.evaluate(() => sessionStorage.getItem('lvt_tok'));
  const scans = [];
  page.on('request', (r) => { if (new URL(r.url()).pathname === '/scan') scans.push(r.url()); });

  await recordStates(page);
  await page.click('#advToggle');
  await page.fill('#net', ` ${SCAN_NET} `);
  await page.fill('#site', '  테스트병원 & "A" ');
  await page.click('#scanBtn');
  // Enter in the range box while busy starts nothing (the site field is disabled then).
  await page.press('#net', 'Enter');
  await scan(page, '', { click: false });

  assert.equal(scans.length, 1, 'one scan request');
  const q = new URL(scans[0]);
  assert.equal(q.search.split('&')[0], '?site=' + encodeURIComponent('테스트병원 & "A"'));
  assert.deepEqual([...q.searchParams.keys()], ['site', 'net', 't']);
  assert.equal(q.searchParams.get('net'), SCAN_NET, 'the range goes out trimmed');
  assert.equal(q.searchParams.get('t'), token);

  const seen = await states(page);
  const busy = seen[0];
  assert.deepEqual(busy, {
    status: '스캔 준비 중...', width: '3%', prog: true, scan: true, site: true, csv: true, open: true,
    ledger: true, report: true, pcinfo: false,
  });
  const progress = seen.filter((s) => s.status.startsWith('스캔 중... '));
  assert.ok(progress.length >= 3, `progress events reached the page: ${progress.length}`);
  for (const s of progress) {
    const m = /^스캔 중\.\.\. (\d+)%  \(포트 점검 \+ 장비 탐지\)$/.exec(s.status);
    assert.ok(m, s.status);
    assert.equal(s.width, Math.max(3, Number(m[1])) + '%', s.status);
    assert.ok(s.prog && s.scan && s.site);
  }
  assert.ok(seen.every((s) => parseFloat(s.width) >= 3), 'the bar never drops below 3%');
  const pcts = progress.map((s) => Number(/(\d+)%/.exec(s.status)[1]));
  assert.deepEqual(pcts, [...pcts].sort((x, y) => x - y), 'percentages rise');
  assert.ok(pcts.includes(98), 'the identification step is reported');

  const rows = await page.evaluate(() => S.rows);
  assert.deepEqual(rows.map((r) => r.ip),
    ['127.0.0.1', '127.0.0.5', '127.0.0.6', '127.0.0.7', '127.0.0.8', '127.0.0.11']);
  assert.equal(await statusText(page), '완료 — 6대 발견. 바탕화면에 저장하려면 [결과 저장].');
  assert.equal(await page.$eval('#progbar', (b) => b.style.width), '100%');
  assert.deepEqual(await controls(page), {
    scanBtn: true, site: true, csvBtn: true, openBtn: false, ledgerBtn: false,
    pingBtn: true, watchBtn: true, speedBtn2: true, reportBtn: true,
  });
  // The bar stays a moment at 100% and then goes.
  await page.waitForFunction(() => !document.getElementById('prog').classList.contains('on'), null,
    { timeout: 3000 });
  for (const id of ['pcinfo', 'kpis', 'banner', 'tools', 'tablewrap', 'ipmapbox', 'foot']) {
    assert.equal(await page.locator('#' + id).isVisible(), true, `${id} is shown`);
  }
  assert.deepEqual(await page.$$eval('#foot p', (ps) => ps.map((p) => p.textContent)), [
    '※ 제조사 = IEEE OUI(MAC 앞자리) 조회 · 장비종류 = 열린 포트 기반 판별입니다. 정확한 식별은 현장 확인이 필요합니다.',
    '※ 고정 IP 정리: 위 MAC 목록을 공유기(라우터)의 DHCP 예약에 넣으면 장비별 IP가 자동 고정됩니다.',
    '※ "보안" 열에 표시된 장비는 원격접속/랜섬 침투 경로가 될 수 있으니 점검을 권장합니다.',
  ]);

  const dir = await ensureArtifactsDir();
  await page.screenshot({ path: path.join(dir, 'main-after-scan.png'), fullPage: true });

  // Save through the real server, then the two reveal buttons (answered here: nothing is launched).
  await page.click('#csvBtn');
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('저장됨'));
  assert.equal(await statusText(page),
    '저장됨 → 바탕화면 폴더 1개에 (IP정리표.xlsx · 장비목록.csv · 요약.txt). [저장 폴더 열기]');
  const desk = path.join(a.home, 'Desktop');
  const folders = readdirSync(desk);
  assert.equal(folders.length, 1);
  assert.ok(folders[0].startsWith('망IP조사_테스트병원 & _A_'), folders[0]);
  assert.ok(existsSync(path.join(desk, folders[0], 'IP정리표.xlsx')));
  assert.equal((await controls(page)).openBtn, true);
  assert.equal((await controls(page)).ledgerBtn, true);

  const reveals = [];
  await page.route((u) => u.pathname === '/open' || u.pathname === '/openledger', (route) => {
    const u = new URL(route.request().url());
    reveals.push([route.request().method(), u.pathname, u.searchParams.get('t')]);
    return route.fulfill({ status: 200, body: '{"ok":true}' });
  });
  const before = await statusText(page);
  await page.click('#openBtn');
  await page.click('#ledgerBtn');
  await waitFor(() => reveals.length === 2);
  assert.deepEqual(reveals, [['POST', '/open', token], ['POST', '/openledger', token]]);
  assert.equal(await statusText(page), before, 'the reveal replies are ignored');

  // A second survey: the old result stays while busy; save and open-folder wait for its end,
  // the ledger and tool buttons stay usable.
  await recordStates(page);
  await scan(page, '테스트병원');
  const second = (await states(page))[0];
  assert.deepEqual(second, {
    status: '스캔 준비 중...', width: '3%', prog: true, scan: true, site: true, csv: true, open: true,
    ledger: false, report: false, pcinfo: true,
  });
  assert.deepEqual(await controls(page), {
    scanBtn: true, site: true, csvBtn: true, openBtn: false, ledgerBtn: true,
    pingBtn: true, watchBtn: true, speedBtn2: true, reportBtn: true,
  });
});

async function waitFor(fn, ms = 5000) {
  const end = Date.now() + ms;
  while (!fn()) {
    if (Date.now() > end) throw new Error('timed out');
    await new Promise((r) => setTimeout(r, 25));
  }
}

test('the panels of a live survey, and the changes of a second one', T, async (t) => {
  const a = await app(t);
  const { page } = await signedIn(chrome, a, t);
  await scan(page, '실시간의원');
  const pc = await page.evaluate(() => S.pc);
  const rows = await page.evaluate(() => S.rows);

  const pairs = await page.$$eval('#pcgrid .pair',
    (ps) => ps.map((p) => [p.querySelector('.k').textContent, p.querySelector('.v').textContent]));
  assert.deepEqual(pairs, [
    ['거래처', '실시간의원'], ['조사시각', pc.time], ['이 PC', `127.0.0.1/${pc.prefix}`],
    ['어댑터', pc.adapter], ['게이트웨이', '-'], ['공인 IP', '(조회 실패)'], ['호스트명', pc.host || '-'],
    ['OS', pc.os], ['스캔범위', '127.0.0.1 ~ 127.0.0.254'],
  ]);
  assert.match(pc.time, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);

  assert.deepEqual(await tileCounts(page), [
    ['발견 장비', 6], ['프린터', 1], ['NAS', 1], ['CCTV', 1], ['PC/모바일', 1], ['네트워크', 0], ['보안주의', 1],
  ]);
  assert.deepEqual(await page.$$eval('#kpis .kpi.warn .l', (e) => e.map((x) => x.textContent)), ['보안주의']);

  // Warning banner for the remote-desktop PC (no MAC on loopback, so no vendor).
  assert.equal(await page.evaluate(() => document.getElementById('banner').firstChild.textContent),
    '⚠ 위험 포트가 열린 장비 1대 — 원격접속/랜섬 침투 경로가 될 수 있습니다.');
  assert.deepEqual(await page.$$eval('#banner li', (l) => l.map((x) => x.textContent)),
    ['127.0.0.7  — RDP(3389)']);
  assert.equal(await isOn(page, 'anomaly'), false);
  assert.equal(await isOn(page, 'changes'), false, 'no previous survey yet');

  const byIP = Object.fromEntries(rows.map((r) => [r.ip, r]));
  assert.equal(byIP['127.0.0.5'].kind, 'NAS');
  assert.equal(byIP['127.0.0.6'].kind, '프린터');
  assert.equal(byIP['127.0.0.7'].warn, 'RDP(3389)');
  assert.equal(byIP['127.0.0.1'].note, '이 PC');
  const lines = await tableLines(page);
  assert.deepEqual(lines.map((l) => l[0]), rows.map((r) => r.ip));
  const cells = await page.$$eval('#tbody tr', (trs) => trs.map((tr) => ({
    cls: tr.className,
    kind: tr.cells[3].firstElementChild.className,
    note: tr.cells[1].querySelector('.note')?.textContent || '',
    pill: tr.cells[6].querySelector('.warnpill')?.textContent || '',
    tips: [tr.cells[1].title, tr.cells[2].title, tr.cells[5].title],
  })));
  assert.deepEqual(cells.map((c) => c.kind),
    ['kind etc', 'kind nas', 'kind printer', 'kind pc', 'kind cctv', 'kind etc']);
  assert.deepEqual(cells.map((c) => c.cls), ['me', '', '', '', '', '']);
  assert.deepEqual(cells.map((c) => c.note), ['이 PC', '', '', '', '', '']);
  assert.deepEqual(cells.map((c) => c.pill), ['', '', '', 'RDP(3389)', '', '']);
  assert.deepEqual(cells.map((c) => c.tips), rows.map((r) => [r.host, r.vendor, r.open]));
  assert.equal(lines[3][4], 'Windows');
  assert.equal(lines[2][5], '515(LPR) 9100(RAW-Print)');
  assert.equal(await page.textContent('#count'), '6 / 6 대');

  // The title with markup is a name like any other: shown as text, never parsed.
  const lab = rows.find((r) => r.ip === '127.0.0.11');
  assert.equal(lab.host, MARKUP_TITLE);
  assert.equal(lines[5][1], MARKUP_TITLE);
  assert.equal(lines[5][2], MARKUP_TITLE + ' (웹)');
  assert.equal(await page.$$eval('#tbody img, #tbody b, #ipmap img', (e) => e.length), 0);
  assert.equal(await page.evaluate(() => window.__p), undefined);
  assert.equal(await page.$eval('#ipmap .c:nth-child(11)', (c) => c.title),
    '127.0.0.11  <img src=x onerror=__p=1><b>Lab & Co <img src=x onerror=__p=1><b>Lab & Co (웹)');

  // The map: own cell, used cells, no gateway on loopback.
  const map = await page.$$eval('#ipmap .c', (cs) => cs.map((c) => [c.textContent, c.className]));
  assert.equal(map.length, 254);
  assert.deepEqual(map.filter(([, c]) => c !== 'c'),
    [['1', 'c me'], ['5', 'c used'], ['6', 'c used'], ['7', 'c used'], ['8', 'c used'], ['11', 'c used']]);
  assert.equal(await page.textContent('#ipmaprange'), '(127.0.0.1 ~ 127.0.0.254)');

  // Second survey: the camera is gone and a new device answers.
  await closeAll([devices[7]]);
  const extra = await listener('127.0.0.10', 22);
  try {
    await scan(page, '실시간의원');
  } finally {
    await closeAll([extra]);
    devices[7] = await listener('127.0.0.8', 554);
  }
  const pc2 = await page.evaluate(() => S.pc);
  assert.equal(pc2.hasPrev, true);
  assert.equal(await page.textContent('#changes .ch'), `지난 조사(${pc2.prevTime}) 대비 변동`);
  assert.match(pc2.prevTime, /^\d{4}-\d\d-\d\d \d\d:\d\d$/);
  assert.deepEqual(await page.$$eval('#changes .chip', (c) => c.map((x) => [x.className, x.textContent])),
    [['chip new', '신규 1'], ['chip chg', 'MAC변경 0'], ['chip moved', 'IP변경 0'], ['chip gone', '사라짐 1']]);
  assert.equal(await page.textContent('#changes .gl'), '사라진 장비:');
  // Gone devices by name, maker and kind (this one has only its kind), then where they were.
  assert.deepEqual(await page.$$eval('#changes li', (l) => l.map((x) => x.textContent)), ['CCTV 127.0.0.8']);
  const fresh = await page.$$eval('#tbody tr', (trs) => trs
    .filter((tr) => tr.querySelector('.chgbadge'))
    .map((tr) => [tr.cells[0].textContent, tr.querySelector('.chgbadge').className, tr.cells[1].textContent]));
  const host10 = (await page.evaluate(() => S.rows.find((r) => r.ip === '127.0.0.10').host));
  assert.deepEqual(fresh, [['127.0.0.10', 'chgbadge new', (host10 === '-' ? '' : host10) + '신규']]);
  assert.deepEqual((await tileCounts(page)).slice(0, 4), [['발견 장비', 6], ['프린터', 1], ['NAS', 1], ['CCTV', 0]]);
  assert.equal(await page.textContent('#count'), '6 / 6 대');
});

test('a refused token: the stream error, then save failures', T, async (t) => {
  const a = await app(t);
  const context = await chrome.newContext();
  t.after(() => context.close().catch(() => {}));
  await guardScans(context);
  await context.addInitScript(() => sessionStorage.setItem('lvt_tok', '0'.repeat(32)));
  const page = await context.newPage();
  await page.goto(a.url);
  await page.waitForFunction(() => document.getElementById('ovl').classList.contains('hide'));

  // The server refuses the stream with 401; the page says so and is ready again.
  await page.click('#advToggle');
  await page.fill('#net', SCAN_NET);
  await page.click('#scanBtn');
  await page.waitForFunction((m) => document.getElementById('status').textContent === m, BROKEN);
  assert.equal(await isOn(page, 'prog'), false);
  assert.deepEqual(await controls(page), {
    scanBtn: true, site: true, csvBtn: false, openBtn: false, ledgerBtn: false,
    pingBtn: false, watchBtn: false, speedBtn2: false, reportBtn: false,
  });
  assert.equal(await isOn(page, 'pcinfo'), false);

  // With a result on screen, a broken stream leaves it there.
  let feed = await feedScans(page);
  await fedScan(page, feed, { pc: header(), rows: [row({ ip: '192.168.0.9' })] });
  await page.unrouteAll();
  await page.route((u) => u.pathname === '/scan', (route) => route.abort('connectionreset'));
  await page.click('#scanBtn');
  await page.waitForFunction((m) => document.getElementById('status').textContent === m, BROKEN);
  assert.equal(await isOn(page, 'pcinfo'), true);
  assert.deepEqual((await tableLines(page)).map((l) => l[0]), ['192.168.0.9']);
  assert.equal((await controls(page)).csvBtn, false, 'save waits for a finished scan');
  await page.unrouteAll();
  feed = await feedScans(page);
  await fedScan(page, feed, { pc: header(), rows: [row({ ip: '192.168.0.9' })] });

  // Save with the refused token: the server's message.
  await page.click('#csvBtn');
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('저장 실패'));
  assert.equal(await statusText(page), '저장 실패: unauthorized');
  assert.equal((await controls(page)).openBtn, false);

  // No reply at all, or one that is not JSON.
  for (const answer of [(r) => r.abort('failed'), (r) => r.fulfill({ status: 200, body: 'not json' })]) {
    await page.route((u) => u.pathname === '/save', answer);
    await page.evaluate(() => { document.getElementById('status').textContent = ''; });
    await page.click('#csvBtn');
    await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('저장 실패'));
    assert.equal(await statusText(page), '저장 실패');
    await page.unrouteAll();
  }
  // A failure reply without a message.
  await page.route((u) => u.pathname === '/save', (r) => r.fulfill({ status: 200, body: '{"ok":false}' }));
  await page.click('#csvBtn');
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('저장 실패'));
  assert.equal(await statusText(page), '저장 실패: ');

  // Saved while another program holds the ledger: the page passes on the notice.
  await page.unrouteAll();
  const warn = '대장 파일이 다른 프로그램(Excel 등)에서 열려 있어 대장에 추가하지 못했습니다. <b>';
  await page.route((u) => u.pathname === '/save', (r) => r.fulfill({
    status: 200, body: JSON.stringify({ folder: 'C:\\d\\x', ledger: 'C:\\l.csv', ok: true, warn }) }));
  await page.click('#csvBtn');
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('저장됨'));
  assert.equal(await statusText(page),
    '저장됨 → 바탕화면 폴더 1개에 (IP정리표.xlsx · 장비목록.csv · 요약.txt). [저장 폴더 열기] ⚠ ' + warn);
  assert.equal((await controls(page)).openBtn, true);
});


test('a percentage below 3 still draws a bar of 3%', T, async (t) => {
  const a = await app(t);
  const { page } = await signedIn(chrome, a, t);
  const feed = await feedScans(page);
  await recordStates(page);
  feed.push({ pc: header(), rows: [row({ ip: '192.168.0.9' })] }, [0, 2, 3, 57]);
  await scan(page, '샘플의원', { timeout: 10000 });
  const seen = (await states(page)).map((s) => [s.status, s.width])
    .filter((s, i, all) => i === 0 || s.join() !== all[i - 1].join());
  const P = '  (포트 점검 + 장비 탐지)';
  assert.deepEqual(seen, [
    ['스캔 준비 중...', '3%'], [`스캔 중... 0%${P}`, '3%'], [`스캔 중... 2%${P}`, '3%'],
    [`스캔 중... 3%${P}`, '3%'], [`스캔 중... 57%${P}`, '57%'],
    ['완료 — 1대 발견. 바탕화면에 저장하려면 [결과 저장].', '100%'],
  ]);
  assert.deepEqual(await page.evaluate(() => {
    const s = (id) => getComputedStyle(document.getElementById(id));
    return [s('prog').height, parseFloat(s('prog').borderTopLeftRadius) > 0, s('progbar').backgroundColor,
      s('progbar').transitionProperty, s('progbar').transitionDuration, s('status').fontSize, s('status').color];
  }), ['8px', true, 'rgb(31, 111, 235)', 'width', '0.18s', '13px', 'rgb(91, 107, 122)']);

  // The range is sent while its box is closed too.
  await page.click('#advToggle');
  assert.equal(await isOn(page, 'adv'), false);
  feed.push({ pc: header(), rows: null });
  await page.click('#scanBtn');
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('완료 — 0대'));
  assert.equal(new URL(feed.urls[1]).searchParams.get('net'), '127.0.0');
});

// The client's memory on the main page against the real executable: its visits (two surveys of one
// day and a visit of the day before planted in the history folder), the baseline chosen on the page,
// labels kept to the next survey, the offer of a known client and a colleague's visit imported. Devices
// are listeners on 127.0.0.x; loopback has no MACs, so a moved device (known by its MAC) comes in a
// made-up finished survey instead.
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { ensureArtifactsDir, fetchToken, launchBrowser, startApp, waitUntil } from '../harness.mjs';
import {
  closeAll, feedScans, fedScan, header, isOn, listener, row, scan, signedIn, statusText, tileCounts, webServer,
} from './lib.mjs';

const T = { timeout: 300000 };
const SITE = '한빛의원';
const RANGE = '127.0.0.1 ~ 127.0.0.254';
const NOT_A_VISIT = '조사기록 파일이 아닙니다 (조사기록.json을 선택하세요)';

let chrome;
let devices = [];
before(async () => {
  chrome = await launchBrowser();
  devices = await Promise.all([
    listener('127.0.0.1', 22),                  // the PC itself
    webServer('127.0.0.5', 80, '<title>Synology DiskStation</title>'),
    listener('127.0.0.5', 5000),                // NAS
    listener('127.0.0.6', 9100),                // printer
    listener('127.0.0.7', 554),                 // camera
  ]);
});
after(async () => {
  await closeAll(devices);
  if (chrome) await chrome.close();
});

const p2 = (n) => String(n).padStart(2, '0');
const dayOf = (d) => `${d.getFullYear()}-${p2(d.getMonth() + 1)}-${p2(d.getDate())}`;
const today = () => dayOf(new Date());

// The day before at hh:mm:ss, as a visit's time.
function dayBefore(hh, mm, ss = 0) {
  const d = new Date();
  d.setDate(d.getDate() - 1);
  return `${dayOf(d)} ${p2(hh)}:${p2(mm)}:${p2(ss)}`;
}

// A visit file of the client; devices name only what differs from an unknown device.
function visit(site, time, hex, devs) {
  const digits = time.replace(/\D/g, '');
  return {
    lanvelaVisit: 1, id: `${digits.slice(0, 8)}-${digits.slice(8, 14)}-${hex}`, site, time,
    range: RANGE, base: '127.0.0', pcHost: 'DESK', pcIP: '127.0.0.1',
    devices: devs.map((d) => ({
      mac: '-', kind: '기타', host: '-', vendor: '-', model: '', open: [], label: '', floor: '', place: '', ...d,
    })),
  };
}

// The devices of the day before: this network's, and a printer that is gone since.
const GONE = { ip: '127.0.0.9', host: 'OLD-PRINTER', vendor: 'Canon', kind: '프린터', open: [9100], label: '진료실 프린터' };
const BEFORE = [
  { ip: '127.0.0.1', kind: 'PC/윈도우', open: [22] },
  { ip: '127.0.0.5', kind: 'NAS', open: [80, 5000] },
  { ip: '127.0.0.6', kind: '프린터', open: [9100] },
  GONE,
];
const GONE_LINE = '진료실 프린터 · OLD-PRINTER · Canon · 프린터 127.0.0.9';

async function historyDir(t) {
  const dir = await mkdtemp(path.join(tmpdir(), 'lanvela-hist-'));
  t.after(() => rm(dir, { recursive: true, force: true }));
  return dir;
}

// A visit file where the program keeps the client's visits.
async function plant(dir, v) {
  const folder = path.join(dir, `${v.site}.visits`);
  await mkdir(folder, { recursive: true });
  await writeFile(path.join(folder, `${v.id}.json`), JSON.stringify(v));
}

async function app(t, hist) {
  const a = await startApp({ env: { LANVELA_HISTORY_DIR: hist } });
  t.after(() => a.stop());
  return a;
}

// The visits panel: one line of cell texts per visit, newest first.
const visitLines = (page) => page.$$eval('#visitTbl tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));

async function waitVisits(page, n) {
  await page.waitForFunction((k) => document.querySelectorAll('#visitTbl tr').length === k, n);
  return visitLines(page);
}

const chips = (page) => page.$$eval('#changes .chip', (c) => c.map((x) => x.textContent));
const changed = (page) => page.$$eval('#tbody tr', (trs) => trs.filter((tr) => tr.querySelector('.chgbadge'))
  .map((tr) => [tr.cells[0].textContent, tr.querySelector('.chgbadge').textContent]));
const baseOptions = (page) => page.$$eval('#baseSel option', (os) => os.map((o) => [o.value, o.textContent]));

async function openSummary(page) {
  const [popup] = await Promise.all([page.waitForEvent('popup'), page.click('#reportBtn')]);
  await popup.waitForFunction(() => document.querySelector('.foot') !== null);
  return popup;
}

const summaryChanges = (popup) => popup.evaluate(() => {
  const box = document.querySelector('.cbox');
  return {
    box: box ? [...box.childNodes].map((n) => n.textContent) : null,
    tags: [...document.querySelectorAll('tbody tr')].filter((tr) => tr.querySelector('.cg'))
      .map((tr) => [tr.cells[0].textContent, tr.querySelector('.cg').textContent]),
  };
});

test('visits: two surveys of one day and one of the day before; the day before as the baseline', T, async (t) => {
  const hist = await historyDir(t);
  const old = visit(SITE, dayBefore(17, 40, 5), '0a1b2c3d', BEFORE);
  await plant(hist, old);
  const a = await app(t, hist);
  const { page } = await signedIn(chrome, a, t);
  assert.equal(await page.locator('#visits').isVisible(), true, 'the panel is there once signed in');

  // Typing the name lists its visits before any survey; nothing to compare yet.
  await page.locator('#site').fill(SITE);
  assert.deepEqual(await waitVisits(page, 1), [[old.time.slice(0, 10), '17:40', '장비 4대', RANGE, '']]);
  assert.equal(await page.textContent('#visitSite'), `${SITE} · 1회`);
  assert.equal(await page.locator('#basePick').isVisible(), false);

  // The first survey of the day compares with the day before.
  await scan(page, SITE);
  let lines = await waitVisits(page, 2);
  const first = await page.evaluate(() => S.pc);
  assert.equal(first.baseline, old.id);
  assert.equal(first.prevTime, old.time.slice(0, 16));
  assert.deepEqual(lines.map((l) => [l[0], l[4]]), [[today(), '이번 조사'], [old.time.slice(0, 10), '비교 기준']]);
  assert.deepEqual(await chips(page), ['신규 1', 'MAC변경 0', 'IP변경 0', '사라짐 1']);
  assert.deepEqual(await changed(page), [['127.0.0.7', '신규']]);
  assert.deepEqual(await page.$$eval('#changes li', (l) => l.map((x) => x.textContent)), [GONE_LINE]);
  assert.equal(await page.$eval('#changes li b', (b) => b.textContent), '진료실 프린터 · OLD-PRINTER');

  // The second one compares with the first; a device turned on meanwhile is new.
  const extra = await listener('127.0.0.8', 9100);
  t.after(() => closeAll([extra]));
  await scan(page, SITE);
  lines = await waitVisits(page, 3);
  const second = await page.evaluate(() => S.pc);
  assert.equal(second.baseline, first.visit);
  assert.notEqual(second.visit, first.visit);
  assert.deepEqual(lines.map((l) => [l[0], l[2], l[4]]), [
    [today(), '장비 5대', '이번 조사'], [today(), '장비 4대', '비교 기준'], [old.time.slice(0, 10), '장비 4대', ''],
  ]);
  assert.equal(await page.textContent('#visitSite'), `${SITE} · 3회`);
  assert.deepEqual(await chips(page), ['신규 1', 'MAC변경 0', 'IP변경 0', '사라짐 0']);
  assert.deepEqual(await changed(page), [['127.0.0.8', '신규']]);
  // The choices: none, and every visit but this one; the server's baseline chosen.
  assert.equal(await page.locator('#basePick').isVisible(), true);
  const opts = await baseOptions(page);
  assert.deepEqual(opts.map((o) => o[0]), ['', first.visit, old.id]);
  assert.equal(opts[0][1], '비교 안 함');
  assert.match(opts[1][1], new RegExp(`^${today()} \\d\\d:\\d\\d(:\\d\\d)? · 장비 4대$`));
  assert.equal(opts[2][1], `${old.time.slice(0, 10)} 17:40 · 장비 4대`);
  assert.equal(await page.inputValue('#baseSel'), first.visit);
  const tiles = await tileCounts(page);

  // The day before as the baseline: rows, changes, tiles, the visits' marks and the print follow.
  await page.selectOption('#baseSel', old.id);
  await page.waitForFunction((id) => S.pc.baseline === id, old.id);
  assert.equal(await statusText(page), `비교 기준: ${old.time.slice(0, 16)} 조사 — 변동을 다시 계산했습니다.`);
  assert.equal(await page.textContent('#changes .ch'), `지난 조사(${old.time.slice(0, 16)}) 대비 변동`);
  assert.deepEqual(await chips(page), ['신규 2', 'MAC변경 0', 'IP변경 0', '사라짐 1']);
  assert.deepEqual(await changed(page), [['127.0.0.7', '신규'], ['127.0.0.8', '신규']]);
  assert.deepEqual(await page.$$eval('#changes li', (l) => l.map((x) => x.textContent)), [GONE_LINE]);
  assert.deepEqual(await tileCounts(page), tiles);
  assert.equal(await page.evaluate(() => S.pc.visit), second.visit, 'still the same survey');
  assert.deepEqual((await visitLines(page)).map((l) => l[4]), ['이번 조사', '', '비교 기준']);
  assert.equal(await page.inputValue('#baseSel'), old.id);
  const dir = await ensureArtifactsDir();
  await page.locator('#visits').screenshot({ path: path.join(dir, 'visits-list.png') });
  await page.locator('#changes').screenshot({ path: path.join(dir, 'visits-gone.png') });

  let popup = await openSummary(page);
  await popup.screenshot({ path: path.join(dir, 'visits-summary.png'), fullPage: true });
  assert.deepEqual(await summaryChanges(popup), {
    box: [`지난 조사(${old.time.slice(0, 16)}) 대비`, ' 신규 2 · IP변경 0 · MAC변경 0 · 사라짐 1',
      '사라진 장비: 진료실 프린터 · OLD-PRINTER (Canon, 프린터, 127.0.0.9)'],
    tags: [['127.0.0.7', '신규'], ['127.0.0.8', '신규']],
  });
  await popup.close();

  // Compared with nothing: no changes panel, no badges, no comparison in the print.
  await page.selectOption('#baseSel', '');
  await page.waitForFunction(() => S.pc.hasPrev === false);
  assert.equal(await statusText(page), '비교 안 함 — 지난 조사와 비교하지 않습니다.');
  assert.equal(await isOn(page, 'changes'), false);
  assert.deepEqual(await changed(page), []);
  assert.deepEqual((await visitLines(page)).map((l) => l[4]), ['이번 조사', '', '']);
  popup = await openSummary(page);
  assert.deepEqual(await summaryChanges(popup), { box: null, tags: [] });
  await popup.close();

  // The store follows the page: choosing the first visit again is what the server says.
  await page.selectOption('#baseSel', first.visit);
  await page.waitForFunction((id) => S.pc.baseline === id, first.visit);
  assert.deepEqual(await chips(page), ['신규 1', 'MAC변경 0', 'IP변경 0', '사라짐 0']);
});

test('labels: typed on a row, kept to the next survey beside the host name', T, async (t) => {
  const hist = await historyDir(t);
  const a = await app(t, hist);
  const { page } = await signedIn(chrome, a, t);
  const posts = [];
  page.on('request', (r) => { if (new URL(r.url()).pathname === '/label') posts.push(r.postData()); });
  await scan(page, '라벨의원');
  const nas = 'tr[data-ip="127.0.0.5"]';
  const host = await page.evaluate(() => S.rows.find((r) => r.ip === '127.0.0.5').host);
  assert.notEqual(host, '-', 'the NAS is named by its page title');

  // A click on the table's header sorts and opens no editor.
  await page.locator('#tbl th', { hasText: '제조사' }).click();
  assert.equal(await page.locator('#tbody tr.editing').count(), 0);
  await page.click('#resetSort');

  // One click opens the editor in that row, its fields empty, the label field focused.
  await page.click(`${nas} td.ven`);
  const editor = page.locator('#tbody tr.editing');
  assert.equal(await editor.getAttribute('data-ip'), '127.0.0.5');
  assert.deepEqual(await editor.locator('input').evaluateAll((is) => is.map((i) => i.value)), ['', '', '']);
  assert.deepEqual(await editor.locator('label').allTextContents(), ['라벨 ', '층 ', '위치 ']);
  assert.equal(await page.evaluate(() => document.activeElement.className), 'ed-label');
  await page.keyboard.type('원무과 NAS');
  await editor.locator('.ed-floor').fill('2층');
  await editor.locator('.ed-place').fill('원무과 옆 & "창가"');
  await page.locator('#tablewrap').screenshot({ path: path.join(await ensureArtifactsDir(), 'visits-label-editor.png') });
  await editor.locator('.ed-place').press('Enter');
  await page.waitForFunction(() => !document.querySelector('#tbody tr.editing'));
  assert.equal(await statusText(page), '라벨 저장됨 — 127.0.0.5 (다음 조사에도 이어집니다)');
  assert.deepEqual(posts.map((b) => Object.fromEntries(new URLSearchParams(b))), [
    { ip: '127.0.0.5', label: '원무과 NAS', floor: '2층', place: '원무과 옆 & "창가"' },
  ]);
  const shown = (sel) => page.$eval(`${sel} td.host`, (td) => ({
    name: td.querySelector('.hl .hn')?.textContent ?? null,
    label: td.querySelector('.lbl')?.textContent ?? null,
    where: td.querySelector('.where')?.textContent ?? null,
    title: td.title,
    // The badge stays in view and whole, whatever the length of the name.
    inView: (() => {
      const lbl = td.querySelector('.lbl');
      if (!lbl) return null;
      const [b, c] = [lbl.getBoundingClientRect(), td.getBoundingClientRect()];
      return b.width > 0 && b.left >= c.left && lbl.scrollWidth <= lbl.clientWidth &&
        b.right <= c.right - parseFloat(getComputedStyle(td).paddingRight) + 0.5;
    })(),
  }));
  const labelled = { name: host, label: '원무과 NAS', where: '2층 · 원무과 옆 & "창가"',
    title: `${host}\n라벨: 원무과 NAS\n2층 · 원무과 옆 & "창가"`, inView: true };
  assert.deepEqual(await shown(nas), labelled);
  assert.deepEqual(await page.evaluate(() => { const r = S.rows.find((x) => x.ip === '127.0.0.5'); return [r.label, r.floor, r.place]; }),
    ['원무과 NAS', '2층', '원무과 옆 & "창가"']);

  // The filter finds it by its label and by its place.
  for (const f of ['원무과 nas', '창가']) {
    await page.fill('#filter', f);
    assert.deepEqual(await page.$$eval('#tbody tr', (trs) => trs.map((tr) => tr.cells[0].textContent)), ['127.0.0.5']);
  }
  await page.fill('#filter', '');

  // Escape leaves the row as it was and sends nothing.
  const printer = 'tr[data-ip="127.0.0.6"]';
  await page.click(`${printer} td.ip`);
  await page.keyboard.type('버릴 라벨');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#tbody tr.editing').count(), 0);
  assert.equal((await shown(printer)).label, null);
  assert.equal(posts.length, 1);

  // A refused save keeps the editor open with what was typed.
  await page.route((u) => u.pathname === '/label', (route) => route.fulfill({
    contentType: 'application/json; charset=utf-8', body: JSON.stringify({ ok: false, err: '기록 폴더에 쓸 수 없습니다' }),
  }));
  await page.click(`${printer} td.mac`);
  await page.keyboard.type('접수 프린터');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('라벨 저장 실패'));
  assert.equal(await statusText(page), '라벨 저장 실패: 기록 폴더에 쓸 수 없습니다');
  assert.equal(await editor.locator('.ed-label').inputValue(), '접수 프린터');
  assert.equal(await editor.locator('.ed-label').isEnabled(), true);
  await page.keyboard.press('Escape');
  await page.unroute((u) => u.pathname === '/label');

  // Opened again, the editor holds what was kept.
  await page.click(`${nas} td.os`);
  assert.deepEqual(await editor.locator('input').evaluateAll((is) => is.map((i) => i.value)),
    ['원무과 NAS', '2층', '원무과 옆 & "창가"']);
  await page.keyboard.press('Escape');

  // The next survey of the client carries the label, beside the device's own name.
  await scan(page, '라벨의원');
  await page.waitForFunction(() => S.pc.hasPrev === true);
  assert.deepEqual(await shown(nas), labelled);
  assert.equal((await shown(printer)).label, null);
  const dir = await ensureArtifactsDir();
  await page.locator('#tablewrap').screenshot({ path: path.join(dir, 'visits-label-kept.png') });

  // The print shows it beside the name too.
  const popup = await openSummary(page);
  const name = await popup.$$eval('tbody tr', (trs) => trs.find((tr) => tr.cells[0].textContent === '127.0.0.5')
    .querySelector('.lb').textContent);
  assert.equal(name, '원무과 NAS · 2층 · 원무과 옆 & "창가"');
  await popup.close();
});

test('known clients: offered while typing, a name that differs only in blanks, marks or case is asked about', T, async (t) => {
  // Two clients known from visits handed over before this page was opened.
  const hist = await historyDir(t);
  const a = await app(t, hist);
  const token = await fetchToken(a);
  for (const v of [visit(SITE, dayBefore(9, 0), '00000001', BEFORE),
    visit('Hanbit Clinic', dayBefore(9, 30), '00000002', BEFORE)]) {
    const r = await fetch(`${a.origin}/importvisit?t=${encodeURIComponent(token)}`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(v),
    });
    assert.equal((await r.json()).ok, true);
  }
  const { page } = await signedIn(chrome, a, t);
  const offered = () => page.$$eval('#clientList option', (os) => os.map((o) => o.value).sort());
  await waitUntil(async () => (await offered()).length === 2, { what: 'the known clients' });
  assert.deepEqual(await offered(), ['Hanbit Clinic', SITE].sort());
  assert.equal(await page.getAttribute('#site', 'list'), 'clientList');

  const asked = [];
  const answers = [];
  page.on('dialog', (d) => {
    asked.push(d.message());
    return answers.shift() ? d.accept() : d.dismiss();
  });
  const sites = [];
  page.on('request', (r) => {
    const u = new URL(r.url());
    if (u.pathname === '/scan') sites.push(u.searchParams.get('site'));
  });

  // OK: the known name, compared with its history.
  answers.push(true);
  await scan(page, '한빛 의원');
  assert.equal(asked.length, 1);
  assert.equal(asked[0], '이미 있는 거래처 "한빛의원"와(과) 같은 곳인가요?\n\n' +
    '[확인] "한빛의원"(으)로 조사합니다 — 지난 조사와 비교합니다.\n' +
    '[취소] "한빛 의원"(을)를 새 거래처로 조사합니다 — 기록을 따로 시작합니다.');
  assert.deepEqual(sites, [SITE]);
  assert.equal(await page.inputValue('#site'), SITE);
  assert.deepEqual(await page.evaluate(() => [S.pc.site, S.pc.hasPrev]), [SITE, true]);

  // Cancel: the new name as typed, a history of its own.
  answers.push(false);
  await scan(page, 'hanbit-CLINIC');
  assert.equal(asked.length, 2);
  assert.match(asked[1], /^이미 있는 거래처 "Hanbit Clinic"와\(과\)/);
  assert.deepEqual(sites, [SITE, 'hanbit-CLINIC']);
  assert.deepEqual(await page.evaluate(() => [S.pc.site, S.pc.hasPrev]), ['hanbit-CLINIC', false]);
  await waitUntil(async () => (await offered()).includes('hanbit-CLINIC'), { what: 'the new client offered' });

  // A known name exactly, or one that equals none: no question.
  await scan(page, 'Hanbit Clinic');
  await scan(page, '한빛치과');
  assert.equal(asked.length, 2);
  assert.deepEqual(sites, [SITE, 'hanbit-CLINIC', 'Hanbit Clinic', '한빛치과']);
  assert.equal(await page.evaluate(() => S.pc.hasPrev), false, 'a new client');
});

test('import: a colleague\'s visit by the file picker and by dropping it on the page; a file that is none', T, async (t) => {
  const hist = await historyDir(t);
  const a = await app(t, hist);
  const { page } = await signedIn(chrome, a, t);
  await scan(page, SITE);
  await waitVisits(page, 1);
  assert.equal(await page.evaluate(() => S.pc.hasPrev), false);

  // Another technician's visit, under the client's name as they typed it.
  const files = await historyDir(t);
  const theirs = visit('한빛 의원', dayBefore(10, 0), 'c0ffee01', BEFORE);
  const file = path.join(files, '조사기록.json');
  await writeFile(file, JSON.stringify(theirs));
  const pick = async (f) => {
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#importBtn')]);
    assert.equal(chooser.isMultiple(), true);
    await chooser.setFiles(f);
  };
  assert.equal(await page.getAttribute('#importFile', 'accept'), '.json');
  await pick(file);
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('조사기록을 불러왔습니다'));
  assert.equal(await statusText(page), `조사기록을 불러왔습니다 — ${SITE} · 불러온 기록과 비교했습니다.`);
  // It became the baseline of the survey on the page, and one of the client's visits.
  assert.equal(await page.evaluate(() => S.pc.baseline), theirs.id);
  assert.deepEqual((await waitVisits(page, 2)).map((l) => [l[0], l[4]]),
    [[today(), '이번 조사'], [theirs.time.slice(0, 10), '비교 기준']]);
  assert.deepEqual(await chips(page), ['신규 1', 'MAC변경 0', 'IP변경 0', '사라짐 1']);
  assert.deepEqual(await page.$$eval('#changes li', (l) => l.map((x) => x.textContent)), [GONE_LINE]);

  // A file that is no visit: the server's reason.
  const bad = path.join(files, 'bad.json');
  await writeFile(bad, '{"hello":"world"}');
  await pick(bad);
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('조사기록을 불러오지'));
  assert.equal(await statusText(page), `조사기록을 불러오지 못했습니다: bad.json — ${NOT_A_VISIT}`);
  assert.equal(await page.evaluate(() => S.pc.baseline), theirs.id, 'nothing changed');

  // Dropped on the page: imported, and the page stays where it is.
  const later = visit(SITE, dayBefore(12, 0), 'c0ffee02', BEFORE.slice(0, 3));
  const drop = await page.evaluateHandle((text) => {
    const dt = new DataTransfer();
    dt.items.add(new File([text], '조사기록.json', { type: 'application/json' }));
    return dt;
  }, JSON.stringify(later));
  await page.dispatchEvent('#main', 'dragenter', { dataTransfer: drop });
  assert.equal(await page.evaluate(() => document.body.classList.contains('dropping')), true);
  await page.dispatchEvent('#main', 'drop', { dataTransfer: drop });
  assert.equal(await page.evaluate(() => document.body.classList.contains('dropping')), false);
  await page.waitForFunction((id) => S.pc.baseline === id, later.id);
  assert.equal(page.url(), a.url);
  assert.deepEqual((await waitVisits(page, 3)).map((l) => l[4]), ['이번 조사', '비교 기준', '']);
  assert.deepEqual(await chips(page), ['신규 1', 'MAC변경 0', 'IP변경 0', '사라짐 0']);
});

test('a moved device: the IP변경 chip, badge and old address, the gone devices by name; the history warning', T, async (t) => {
  const hist = await historyDir(t);
  const a = await app(t, hist);
  const { page } = await signedIn(chrome, a, t);
  const feed = await feedScans(page);
  const warn = '공유 기록 폴더(\\\\nas\\lanvela)에 닿지 않아 이 PC에 기록합니다';
  await fedScan(page, feed, {
    pc: header({
      site: '이동의원', base: '10.77.0', ip: '10.77.0.7', gateway: '10.77.0.1', range: '10.77.0.1 ~ 10.77.0.254',
      hasPrev: true, prevTime: '2026-12-16 17:40', newN: 0, chgN: 0, goneN: 1, movedN: 1,
      gone: ['10.77.0.30 (00-1B-21-00-00-30) 프린터 · BRN-30 · Brother'],
      goneDev: [{ ip: '10.77.0.30', mac: '00-1B-21-00-00-30', kind: '프린터', host: 'BRN-30', vendor: 'Brother',
        label: '<i>2층</i> 복합기' }],
      visit: '20261217-093000-00000001', baseline: '20261216-174000-00000002', histWarn: warn,
    }),
    rows: [
      row({ ip: '10.77.0.7', host: 'DESK-1', kind: 'PC/윈도우', note: '이 PC', mac: '00-1B-21-00-00-07' }),
      row({ ip: '10.77.0.24', host: 'DESK-3', vendor: 'Intel Corporate', kind: 'PC/윈도우', mac: '00-1B-21-00-00-23',
        change: 'IP변경', from: '10.77.0.23', label: '접수 PC', floor: '1층', place: '접수대' }),
    ],
  }, '이동의원');

  assert.equal(await page.textContent('#histWarn'), '⚠ ' + warn);
  assert.equal(await page.locator('#histWarn').isVisible(), true);
  assert.equal(await page.textContent('#changes .ch'), '지난 조사(2026-12-16 17:40) 대비 변동');
  assert.deepEqual(await chips(page), ['신규 0', 'MAC변경 0', 'IP변경 1', '사라짐 1']);
  assert.deepEqual(await page.$eval('#changes .chip.moved', (c) => {
    const s = getComputedStyle(c);
    return [s.color, s.backgroundColor, s.borderTopColor];
  }), ['rgb(31, 111, 235)', 'rgb(234, 242, 255)', 'rgb(207, 224, 251)']);
  assert.deepEqual(await page.$$eval('#changes .gl', (g) => g.map((x) => x.textContent)), ['IP가 바뀐 장비:', '사라진 장비:']);
  assert.deepEqual(await page.$$eval('#changes li', (l) => l.map((x) => x.textContent)), [
    '접수 PC · DESK-3 10.77.0.23 → 10.77.0.24',
    '<i>2층</i> 복합기 · BRN-30 · Brother · 프린터 10.77.0.30 · 00-1B-21-00-00-30',
  ]);
  assert.equal(await page.$$eval('#changes i', (e) => e.length), 0, 'a label is text');

  const cell = await page.$eval('tr[data-ip="10.77.0.24"] td.host', (td) => ({
    text: td.textContent, title: td.title,
    badge: [td.querySelector('.chgbadge').className, td.querySelector('.chgbadge').title],
    from: td.querySelector('.from').textContent,
  }));
  assert.deepEqual(cell, {
    text: 'DESK-3접수 PCIP변경1층 · 접수대이전 IP 10.77.0.23',
    title: 'DESK-3\n라벨: 접수 PC\n1층 · 접수대\n이전 IP 10.77.0.23',
    badge: ['chgbadge moved', '이전 IP 10.77.0.23'],
    from: '이전 IP 10.77.0.23',
  });
  const dir = await ensureArtifactsDir();
  await page.screenshot({ path: path.join(dir, 'visits-moved.png'), fullPage: true });

  const popup = await openSummary(page);
  assert.deepEqual(await summaryChanges(popup), {
    box: ['지난 조사(2026-12-16 17:40) 대비', ' 신규 0 · IP변경 1 · MAC변경 0 · 사라짐 1',
      'IP가 바뀐 장비: 접수 PC · DESK-3 10.77.0.23 → 10.77.0.24',
      '사라진 장비: <i>2층</i> 복합기 · BRN-30 (Brother, 프린터, 10.77.0.30)'],
    tags: [['10.77.0.24', 'IP변경']],
  });
  assert.equal(await popup.$eval('tbody .cg', (e) => e.title), '이전 IP 10.77.0.23');
  assert.equal(await popup.$$eval('i', (e) => e.length), 0);
  await popup.close();
});

test('a shared history folder out of reach: the survey says so and is kept here', T, async (t) => {
  // A share that cannot be made: a file stands where its parent folder would be.
  const hist = await historyDir(t);
  await writeFile(path.join(hist, 'offline'), '');
  const a = await app(t, path.join(hist, 'offline', 'share'));
  const { page } = await signedIn(chrome, a, t);
  await scan(page, SITE);
  const warn = await page.evaluate(() => S.pc.histWarn);
  assert.notEqual(warn, '');
  assert.equal(await page.textContent('#histWarn'), '⚠ ' + warn);
  assert.equal(await page.locator('#histWarn').isVisible(), true);
  assert.deepEqual((await waitVisits(page, 1)).map((l) => l[4]), ['이번 조사']);
});

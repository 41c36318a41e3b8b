// The help page: opened from the main page's header, read at 1366×768 without anything cut, every
// section reachable from its contents, and printed on A4.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { ensureArtifactsDir, launchBrowser, startApp } from '../harness.mjs';
import { signedIn } from './lib.mjs';

const T = { timeout: 120000 };
const SECTIONS = ['start', 'columns', 'colors', 'security', 'changes', 'files', 'ping', 'live', 'speed', 'trouble'];

let chrome;
before(async () => { chrome = await launchBrowser(); });
after(async () => { if (chrome) await chrome.close(); });

test('help: from the header, one window, nothing cut at 1366×768, every section reachable, A4 print', T, async (t) => {
  const app = await startApp();
  t.after(() => app.stop());
  const { page } = await signedIn(chrome, app, t);
  assert.equal(await page.textContent('#helpBtn'), '도움말');
  const [help] = await Promise.all([page.waitForEvent('popup'), page.click('#helpBtn')]);
  await help.waitForLoadState('load');
  assert.equal(new URL(help.url()).pathname, '/help');
  assert.equal(await help.title(), '도움말 - 벨코라 네트워크 조사');
  // A second click brings the same window forward instead of opening another.
  let more = 0;
  page.on('popup', () => { more++; });
  await page.click('#helpBtn');
  await page.waitForTimeout(300);
  assert.equal(more, 0);

  await help.setViewportSize({ width: 1366, height: 768 });
  const look = await help.evaluate(() => {
    const cut = [...document.querySelectorAll('body *')].filter((e) => {
      const st = getComputedStyle(e);
      return st.display !== 'none' && st.display !== 'inline' && e.scrollWidth > e.clientWidth + 1;
    }).map((e) => e.tagName + '#' + e.id + '.' + e.className);
    return {
      cut,
      wide: document.documentElement.scrollWidth > window.innerWidth,
      toc: [...document.querySelectorAll('#toc a')].map((a) => a.getAttribute('href')),
      sections: [...document.querySelectorAll('main section')].map((s) => s.id),
      lang: document.documentElement.lang,
      font: parseFloat(getComputedStyle(document.querySelector('main p')).fontSize),
    };
  });
  assert.deepEqual(look.cut, [], 'no text cut');
  assert.equal(look.wide, false, 'no side scrolling');
  assert.deepEqual(look.sections, SECTIONS);
  assert.deepEqual(look.toc, SECTIONS.map((s) => '#' + s));
  assert.equal(look.lang, 'ko');
  assert.ok(look.font >= 14, `body text ${look.font}px`);
  // The words a technician looks for: the risky ports and what to do about each.
  const security = await help.textContent('#security');
  for (const port of ['FTP(21)', 'Telnet(23)', 'RDP(3389)', 'VNC(5900)']) assert.ok(security.includes(port), port);
  for (const file of ['IP정리표.xlsx', '장비목록.csv', '요약.txt', '거래처대장_전체.csv']) {
    assert.ok((await help.textContent('#files')).includes(file), file);
  }

  for (const id of SECTIONS) {
    await help.click(`#toc a[href="#${id}"]`);
    const top = await help.evaluate((i) => document.getElementById(i).getBoundingClientRect().top, id);
    assert.equal(new URL(help.url()).hash, '#' + id);
    assert.ok(top >= -1 && top < 768, `${id} shown (top ${top})`);
  }
  const dir = await ensureArtifactsDir();
  await help.evaluate(() => window.scrollTo(0, 0));
  await help.screenshot({ path: path.join(dir, 'help-1366.png') });

  // On paper: A4 portrait, no button, text no smaller than 9 pt, nothing wider than the page.
  await help.emulateMedia({ media: 'print' });
  const paper = await help.evaluate(() => ({
    button: getComputedStyle(document.getElementById('printBtn')).display,
    smallest: Math.min(...[...document.querySelectorAll('p, li, td, th')].map((e) => parseFloat(getComputedStyle(e).fontSize))),
  }));
  assert.equal(paper.button, 'none');
  assert.ok(paper.smallest >= 12, `smallest printed text ${paper.smallest}px`);
  const pdf = await help.pdf({ preferCSSPageSize: true });
  const text = pdf.toString('latin1');
  const sizes = [...text.matchAll(/\/MediaBox\s*\[\s*0 0 ([\d.]+) ([\d.]+)\s*\]/g)].map((m) => [Math.round(m[1]), Math.round(m[2])]);
  const pages = (text.match(/\/Type\s*\/Page\b(?!s)/g) || []).length;
  assert.ok(pages >= 2 && pages <= 8, `${pages} pages`);
  assert.ok(sizes.length > 0 && sizes.every(([w, h]) => w === 595 && h === 842), `A4 pages ${JSON.stringify(sizes)}`);
});

import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { buildVersion, ensureArtifactsDir, launchBrowser, openMain, signIn, startApp } from './harness.mjs';

const T = { timeout: 60000 };
const ACCENT = 'rgb(31, 111, 235)';
const INK = 'rgb(17, 24, 32)';
const WARN = 'rgb(192, 57, 43)';

let chrome;
before(async () => { chrome = await launchBrowser(); });
after(async () => { if (chrome) await chrome.close(); });

test('main page document, style tokens and screenshots', T, async (t) => {
  const a = await startApp();
  t.after(() => a.stop());
  const requests = [];
  const { page, context } = await openMain(chrome, a, {
    before: (p) => p.on('request', (r) => requests.push(r.url())),
  });
  t.after(() => context.close().catch(() => {}));
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'pw1');

  const doc = await page.evaluate(() => ({
    lang: document.documentElement.lang,
    charset: document.characterSet,
    title: document.title,
    viewport: document.querySelector('meta[name=viewport]')?.content || '',
    icon: document.querySelector('link[rel~=icon]')?.href || '',
  }));
  assert.equal(doc.lang, 'ko');
  assert.equal(doc.charset, 'UTF-8');
  assert.equal(doc.title, '벨코라 네트워크 조사');
  assert.match(doc.viewport, /width=device-width/);
  assert.match(doc.icon, /^data:image\/svg\+xml,/, 'the page icon is an inline drawing');

  // Everything the page loads comes from the app itself.
  for (const u of requests) {
    assert.ok(u.startsWith(a.url) || u.startsWith('data:'), `external request ${u}`);
  }

  const look = await page.evaluate(() => {
    const cs = (sel) => getComputedStyle(document.querySelector(sel));
    const body = cs('body');
    return {
      font: body.fontFamily,
      size: body.fontSize,
      lineHeight: body.lineHeight,
      ink: body.color,
      ovlPosition: cs('#ovl').position,
      ovlZ: Number(cs('#ovl').zIndex),
      headerZ: Number(cs('header').zIndex),
      cardWidth: document.querySelector('#ovl .card').getBoundingClientRect().width,
      btnBg: cs('#ovlBtn').backgroundColor,
      btnRadius: parseFloat(cs('#ovlBtn').borderTopLeftRadius),
      msgColor: cs('#ovlMsg').color,
      msgWeight: Number(cs('#ovlMsg').fontWeight),
      headerPosition: cs('header').position,
      headerTop: cs('header').top,
      mainMax: cs('#main').maxWidth,
      logos: document.querySelectorAll('svg.logo').length,
      headerDots: document.querySelectorAll('header svg.logo circle').length,
      cardDots: document.querySelectorAll('#ovl svg.logo circle').length,
    };
  });
  assert.equal(look.font, '"Segoe UI", "맑은 고딕", "Malgun Gothic", system-ui, sans-serif');
  assert.equal(look.size, '15px');
  assert.equal(look.lineHeight, '22.5px');
  assert.equal(look.ink, INK);
  assert.equal(look.ovlPosition, 'fixed');
  assert.ok(look.ovlZ > look.headerZ, 'the overlay lies above the sticky header');
  assert.equal(look.cardWidth, 360);
  assert.equal(look.btnBg, ACCENT);
  assert.ok(look.btnRadius > 0);
  assert.equal(look.msgColor, WARN);
  assert.ok(look.msgWeight >= 600);
  assert.equal(look.headerPosition, 'sticky');
  assert.equal(look.headerTop, '0px');
  assert.equal(look.mainMax, '1380px');
  assert.equal(look.logos, 2);
  assert.equal(look.headerDots, look.cardDots + 4, 'the header logo adds four dots');

  assert.equal(await page.locator('header h1').textContent(), '벨코라 네트워크 조사');
  assert.equal(await page.locator('header p').textContent(),
    '같은 망 전체 장비 · IP / MAC / 제조사 / 장비종류 / 보안 점검');

  // Disabled buttons: half opacity, normal cursor.
  const disabled = await page.evaluate(() => {
    const b = document.getElementById('quitBtn');
    b.disabled = true;
    const s = getComputedStyle(b);
    const r = { opacity: s.opacity, cursor: s.cursor };
    b.disabled = false;
    return r;
  });
  assert.deepEqual(disabled, { opacity: '0.5', cursor: 'default' });

  const dir = await ensureArtifactsDir();
  await page.locator('#pw1').fill('wrong');
  await page.locator('#ovlBtn').click();
  await page.waitForFunction(() => document.getElementById('ovlMsg').textContent !== '');
  await page.screenshot({ path: path.join(dir, 'main-overlay.png') });

  // The version appears in the header once signed in.
  assert.equal(await page.locator('#about').isVisible(), false, 'no version before sign-in');
  await signIn(page);
  const { header } = await buildVersion();
  await page.waitForFunction(() => document.getElementById('about').offsetParent !== null);
  assert.equal(await page.locator('#about').textContent(), header);
  const about = await page.evaluate(() => {
    const r = (id) => document.getElementById(id).getBoundingClientRect();
    return { about: r('about'), help: r('helpBtn'), height: r('about').height };
  });
  assert.ok(about.about.right <= about.help.left, 'the version stands left of the help button');
  assert.ok(about.height < 24, 'on one line');
  await page.screenshot({ path: path.join(dir, 'main-signed-in.png') });
  await page.locator('header').screenshot({ path: path.join(dir, 'main-header.png') });

  // The header stays at the top while the page scrolls.
  const top = await page.evaluate(() => {
    document.getElementById('main').style.minHeight = '4000px';
    window.scrollTo(0, 2000);
    return { y: window.scrollY, top: document.querySelector('header').getBoundingClientRect().top };
  });
  assert.ok(top.y > 1000, 'the page scrolled');
  assert.equal(top.top, 0);
});

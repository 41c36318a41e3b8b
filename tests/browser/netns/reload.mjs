// A signed-in page reloaded, then a survey: the reload keeps the executable (its unload beacon only
// asks it to end unless the page comes back), the page holds its stream again and the survey ends.
// Against lanvela.exe under Wine too (LANVELA_WINE_EXE, see startApp).
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { buildVersion, launchBrowser, sleep, startApp, waitUntil, watchQuit } from '../harness.mjs';
import { closeAll, listener, scan, signedIn, statusText } from './lib.mjs';

let chrome;
let devices = [];
before(async () => {
  chrome = await launchBrowser();
  devices = await Promise.all([listener('127.0.0.6', 9100), listener('127.0.0.6', 515)]);
});
after(async () => {
  await closeAll(devices);
  if (chrome) await chrome.close();
});

const streamOpen = (page) => page.evaluate(() => aliveStream !== null && aliveStream.readyState === EventSource.OPEN);

test('sign in, reload, survey, close', { timeout: 400000 }, async (t) => {
  const a = await startApp();
  t.after(() => a.stop());
  const { context, page } = await signedIn(chrome, a, t);
  const token = await page.evaluate(() => S.token);
  await waitUntil(() => streamOpen(page), { what: 'the page to hold its stream' });

  const quits = await watchQuit(context, page);
  await page.reload();
  await page.waitForFunction(() => document.getElementById('ovl').classList.contains('hide'));
  assert.equal(await page.evaluate(() => S.token), token, 'still signed in');
  // The kept token asks for the version as a sign-in does.
  const { header } = await buildVersion();
  await waitUntil(async () => (await page.locator('#about').textContent()) === header,
    { what: `the header to show "${header}"` });
  await waitUntil(() => quits.length > 0, { what: 'the unload beacon' });
  assert.deepEqual(quits.urls.map((u) => new URL(u).pathname + new URL(u).search), ['/quit?reason=unload']);
  await waitUntil(() => streamOpen(page), { what: 'the reloaded page to hold its stream' });
  await sleep(3500);  // past the grace
  assert.ok(a.alive(), `the reload ended the executable: ${JSON.stringify(a.exitInfo)}`);

  await scan(page, '새로고침의원', { timeout: 240000 });
  assert.match(await statusText(page), /^완료 — \d+대 발견\./);
  const ips = await page.evaluate(() => S.rows.map((r) => r.ip));
  assert.ok(ips.includes('127.0.0.6'), `the printer was found: ${ips}`);

  await page.close({ runBeforeUnload: true });
  assert.deepEqual(await a.waitExit(15000), { code: 0, signal: null });
});

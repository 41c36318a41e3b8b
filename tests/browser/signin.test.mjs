import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import {
  PASSWORD, fetchToken, httpGet, launchBrowser, openMain, signIn, sleep, startApp, waitUntil, watchQuit,
} from './harness.mjs';

const T = { timeout: 60000 };
const WRONG = '비밀번호가 올바르지 않습니다.';
const EMPTY = '비밀번호를 입력하세요.';
const FAILED = '오류가 발생했습니다.';

let chrome;
before(async () => { chrome = await launchBrowser(); });
after(async () => { if (chrome) await chrome.close(); });

async function app(t, opts) {
  const a = await startApp(opts);
  t.after(() => a.stop());
  return a;
}

async function main(t, a, opts) {
  const m = await openMain(chrome, a, opts);
  t.after(() => m.context.close().catch(() => {}));
  return m;
}

const overlayHidden = (page) => page.evaluate(() => document.getElementById('ovl').classList.contains('hide'));
const message = (page) => page.locator('#ovlMsg').textContent();

// The prompt is ready once /authstatus has answered and focus moved to the field.
async function promptReady(page) {
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'pw1');
}

async function submitAndRead(page, how) {
  if (how === 'enter') await page.locator('#pw1').press('Enter');
  else await page.locator('#ovlBtn').click();
  // The message is cleared on submit and set once the reply is in.
  await page.waitForFunction(() => document.getElementById('ovlMsg').textContent !== '');
  return message(page);
}

describe('sign-in overlay', () => {
  test('prompt, empty and wrong passwords, then the right one stores the token', T, async (t) => {
    const a = await app(t);
    const logins = [];
    const { page } = await main(t, a, {
      before: (p) => p.on('request', (r) => { if (new URL(r.url()).pathname === '/login') logins.push(r); }),
    });
    await promptReady(page);
    assert.equal(await overlayHidden(page), false);
    assert.equal(await page.locator('#ovlTitle').textContent(), '비밀번호 입력');
    assert.equal(await page.locator('#ovlDesc').textContent(), '벨코라 네트워크 조사 — 사용 권한 확인');
    assert.equal(await page.locator('#ovlBtn').textContent(), '확인');
    assert.equal(await page.locator('#pw1').getAttribute('type'), 'password');
    assert.equal(await page.locator('#pw1').getAttribute('placeholder'), '비밀번호');
    assert.equal(await page.locator('#pw1').getAttribute('autocomplete'), 'off');

    assert.equal(await submitAndRead(page, 'click'), EMPTY);
    assert.equal(logins.length, 0, 'an empty password is refused before any request');

    await page.locator('#pw1').fill('wrong-password');
    assert.equal(await submitAndRead(page, 'click'), WRONG);
    assert.equal(await overlayHidden(page), false);
    assert.equal(await page.locator('#pw1').inputValue(), 'wrong-password', 'the field keeps its text');

    // Same prefix as the right password: only the exact bytes may pass.
    await page.locator('#pw1').fill(PASSWORD.slice(0, -1));
    assert.equal(await submitAndRead(page, 'click'), WRONG);

    await page.locator('#pw1').fill(PASSWORD);
    await page.locator('#ovlBtn').click();
    await page.waitForFunction(() => document.getElementById('ovl').classList.contains('hide'));
    assert.equal(await message(page), '');
    const stored = await page.evaluate(() => sessionStorage.getItem('lvt_tok'));
    assert.match(stored, /^[0-9a-f]{32}$/);
    assert.equal(stored, await fetchToken(a));
    assert.equal(await page.locator('#ovl').isVisible(), false);

    const last = logins[logins.length - 1];
    assert.equal(last.method(), 'POST');
    assert.equal(last.headers()['content-type'], 'application/x-www-form-urlencoded');
    assert.equal(last.postData(), 'pw=' + encodeURIComponent(PASSWORD));
    assert.equal(new URL(last.url()).search, '', 'the password travels in the body only');
  });

  test('Enter in the password field submits', T, async (t) => {
    const a = await app(t);
    const { page } = await main(t, a);
    await promptReady(page);
    assert.equal(await submitAndRead(page, 'enter'), EMPTY);
    await page.locator('#pw1').fill('nope');
    assert.equal(await submitAndRead(page, 'enter'), WRONG);
    await page.locator('#pw1').fill(PASSWORD);
    await page.locator('#pw1').press('Enter');
    await page.waitForFunction(() => document.getElementById('ovl').classList.contains('hide'));
    assert.equal(await page.evaluate(() => sessionStorage.getItem('lvt_tok')), await fetchToken(a));
  });

  test('a reload signs in with the stored token and asks nothing', T, async (t) => {
    const a = await app(t);
    const { page, context } = await main(t, a);
    await promptReady(page);
    const token = await signIn(page);

    // The unload beacon is held back: this is about the sign-in alone.
    const quits = await watchQuit(context, page, { abort: true });
    const asked = [];
    page.on('request', (r) => {
      const p = new URL(r.url()).pathname;
      if (p === '/authstatus' || p === '/login') asked.push(p);
    });
    await page.reload();
    assert.equal(await overlayHidden(page), true);
    assert.equal(await page.locator('#ovl').isVisible(), false);
    assert.equal(await page.evaluate(() => sessionStorage.getItem('lvt_tok')), token);
    assert.equal(await page.evaluate(() => S.token), token);
    await waitUntil(() => quits.length > 0, { what: 'the quit beacon of the reload' });
    assert.deepEqual(quits, ['POST']);
    await sleep(500);
    assert.deepEqual(asked, [], 'no sign-in request with a stored token');
    assert.ok(a.alive(), 'the aborted beacon must not end the process');
    assert.equal((await httpGet(a, '/ping')).text, 'ok');
  });

  test('a new window starts without the stored token', T, async (t) => {
    const a = await app(t);
    const { page, context } = await main(t, a);
    await promptReady(page);
    await signIn(page);
    const second = await context.newPage();
    await second.goto(a.url);
    await promptReady(second);
    assert.equal(await overlayHidden(second), false);
    assert.equal(await second.evaluate(() => sessionStorage.getItem('lvt_tok')), null);
  });

  test('no password configured: every password is refused', T, async (t) => {
    const a = await app(t, { digest: '' });
    const { page } = await main(t, a);
    await promptReady(page);
    for (const pw of [PASSWORD, 'x', ' ']) {
      await page.locator('#pw1').fill(pw);
      assert.equal(await submitAndRead(page, 'click'), WRONG, `password ${JSON.stringify(pw)}`);
      assert.equal(await overlayHidden(page), false);
    }
    assert.equal(await page.evaluate(() => sessionStorage.getItem('lvt_tok')), null);
  });

  for (const [name, handler] of [
    ['aborted', (route) => route.abort()],
    ['not JSON', (route) => route.fulfill({ status: 200, contentType: 'text/plain', body: 'nope' })],
  ]) {
    test(`an unanswered /authstatus (${name}) leaves the page unlocked`, T, async (t) => {
      const a = await app(t);
      const { page } = await main(t, a, { before: (p) => p.route('**/authstatus', handler) });
      await page.waitForFunction(() => document.getElementById('ovl').classList.contains('hide'));
      assert.equal(await page.locator('#ovl').isVisible(), false);
      assert.equal(await page.evaluate(() => sessionStorage.getItem('lvt_tok')), null);
    });
  }

  for (const [name, handler] of [
    ['network failure', (route) => route.abort()],
    ['reply not JSON', (route) => route.fulfill({ status: 500, contentType: 'text/plain', body: 'boom' })],
  ]) {
    test(`sign-in ${name} shows the error message`, T, async (t) => {
      const a = await app(t);
      const { page } = await main(t, a, { before: (p) => p.route('**/login', handler) });
      await promptReady(page);
      await page.locator('#pw1').fill(PASSWORD);
      assert.equal(await submitAndRead(page, 'click'), FAILED);
      assert.equal(await overlayHidden(page), false);
      assert.equal(await page.evaluate(() => sessionStorage.getItem('lvt_tok')), null);
    });
  }
});

describe('lifecycle', () => {
  test('heartbeat: /ping at start and about every 3 s', T, async (t) => {
    const a = await app(t);
    const pings = [];
    const { page } = await main(t, a, {
      before: (p) => p.on('requestfinished', async (r) => {
        if (new URL(r.url()).pathname !== '/ping') return;
        const res = await r.response().catch(() => null);
        pings.push({ at: Date.now(), method: r.method(), status: res ? res.status() : 0 });
      }),
    });
    const start = Date.now();
    await waitUntil(() => pings.length >= 1, { timeout: 2500, what: 'the first heartbeat' });
    await sleep(7000);
    assert.ok(pings.length >= 3, `expected the first heartbeat and at least 2 more, got ${pings.length}`);
    assert.ok(pings[0].at - start < 2500, 'the first heartbeat goes out at start');
    for (const p of pings) {
      assert.equal(p.method, 'POST', 'heartbeats are beacons');
      assert.equal(p.status, 200, 'the server accepts the page\'s beacon');
    }
    assert.ok(a.alive());
    await page.close();
  });

  test('quit: the confirmation can be dismissed, accepting ends the process with 0', T, async (t) => {
    const a = await app(t);
    const { page } = await main(t, a);
    await promptReady(page);
    await signIn(page);
    const quits = [];
    page.on('request', (r) => {
      if (new URL(r.url()).pathname === '/quit') quits.push(r.resourceType());
    });
    assert.equal(await page.locator('#quitBtn').textContent(), '종료');
    assert.equal(await page.locator('#quitBtn').getAttribute('title'), '프로그램 종료');

    const dialogs = [];
    let answer = 'dismiss';
    page.on('dialog', (d) => {
      dialogs.push({ type: d.type(), message: d.message() });
      return answer === 'accept' ? d.accept() : d.dismiss();
    });

    await page.locator('#quitBtn').click();
    await waitUntil(() => dialogs.length === 1, { what: 'the confirmation dialog' });
    assert.deepEqual(dialogs[0], { type: 'confirm', message: '프로그램을 종료할까요?' });
    await sleep(700);
    assert.ok(a.alive(), 'dismissing keeps the process');
    assert.deepEqual(quits, []);
    assert.equal((await httpGet(a, '/ping')).text, 'ok');

    answer = 'accept';
    await page.locator('#quitBtn').click();
    const exit = await a.waitExit(10000);
    assert.equal(dialogs.length, 2);
    assert.deepEqual(exit, { code: 0, signal: null });
    assert.ok(quits.includes('fetch'), `POST /quit expected, saw ${JSON.stringify(quits)}`);
  });

  test('close of the page sends the unload beacon and the process exits with 0', T, async (t) => {
    const a = await app(t);
    const { page, context } = await main(t, a);
    await promptReady(page);
    await watchQuit(context, page);
    await page.close({ runBeforeUnload: true });
    // Well inside the idle limit, so only the quit beacon can end it this soon.
    const exit = await a.waitExit(5000);
    assert.deepEqual(exit, { code: 0, signal: null });
  });

  test('reload of the page sends the unload beacon and the reloaded page keeps the process', T, async (t) => {
    const a = await app(t);
    const { page, context } = await main(t, a);
    await promptReady(page);
    const quits = await watchQuit(context, page);
    await page.reload();
    await promptReady(page);
    await waitUntil(() => quits.length > 0, { what: 'the quit beacon of the reload' });
    assert.deepEqual(quits, ['POST']);
    assert.equal(new URL(quits.urls[0]).search, '?reason=unload');
    await sleep(3500);  // past the grace
    assert.ok(a.alive(), 'the reloaded page keeps the process');
    assert.equal((await httpGet(a, '/ping')).text, 'ok');
  });

  test('unloading closes the side windows the page holds', T, async (t) => {
    const a = await app(t);
    const { page, context } = await main(t, a);
    await promptReady(page);
    const popups = [];
    context.on('page', (p) => popups.push(p));
    // Handles as the tool buttons keep them.
    await page.evaluate(() => {
      S.win.ping = window.open('about:blank', 'velkping', 'width=480,height=560');
      S.win.live = window.open('about:blank', 'velklive', 'width=720,height=680');
    });
    await waitUntil(() => popups.length === 2, { what: 'two side windows' });
    await page.close({ runBeforeUnload: true });
    await waitUntil(() => popups.every((p) => p.isClosed()), { what: 'the side windows to close' });
    assert.deepEqual(await a.waitExit(10000), { code: 0, signal: null });
  });
});

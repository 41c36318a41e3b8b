// Shared by the browser tests: starts the executable (LANVELA_EXE, default build-test/lanvela) with a
// throwaway HOME and a BROWSER hook that records the address it opens, and starts headless Chromium.
// Run from this folder with `node --test`; every wait is bounded so a failure fails instead of hanging.
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const exePath = process.env.LANVELA_EXE || path.join(repoRoot, 'build-test', 'lanvela');
export const artifactsDir = path.join(repoRoot, 'build-test', 'artifacts');
export const chromiumPath = process.env.LANVELA_CHROMIUM || '/usr/bin/chromium';

export const SALT = 'lanvela-browser-salt'; // 20 ASCII bytes
export const PASSWORD = 'Velk 암호&=+1';     // exercises form encoding and UTF-8

// Lowercase hex SHA-256 of the salt bytes followed by the password bytes.
export function pwDigest(salt, password) {
  return createHash('sha256')
    .update(Buffer.concat([Buffer.from(salt, 'utf8'), Buffer.from(password, 'utf8')]))
    .digest('hex');
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls fn until it returns a truthy value; throws after timeout ms.
export async function waitUntil(fn, { timeout = 10000, interval = 50, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out after ${timeout} ms waiting for ${what}`);
    await sleep(interval);
  }
}

// Rejects after ms unless p settles first.
export function within(p, ms, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms waiting for ${what}`)), ms);
  });
  return Promise.race([p, limit]).finally(() => clearTimeout(timer));
}

// With LANVELA_WINE_EXE set to a lanvela.exe, startApp runs that program under Wine instead, through
// the e2e harness (tests/e2e/lanvela_harness.py serve): a Korean Wine prefix of its own copied from
// LANVELA_WINE_TEMPLATE, its browser call recorded. Wine's sockets are this system's, so Chromium
// reaches the recorded address.
export const wineExe = process.env.LANVELA_WINE_EXE || '';

// Starts the executable. digest defaults to that of `password`; pass '' for "no password configured".
// Nothing it is told to reach leaves the loopback network.
export async function startApp({ password = PASSWORD, digest, env = {} } = {}) {
  if (wineExe) return startWineApp({ LANVELA_PW_SALT: SALT, LANVELA_PW_DIGEST: digest ?? pwDigest(SALT, password), ...env });
  const dir = await mkdtemp(path.join(tmpdir(), 'lanvela-bt-'));
  const home = path.join(dir, 'home');
  const config = path.join(dir, 'config');
  await mkdir(path.join(home, 'Desktop'), { recursive: true });
  await mkdir(config, { recursive: true });

  // The executable splits BROWSER on white space, so the hook path must have none (mkdtemp's has none).
  const urlFile = path.join(dir, 'url');
  const hook = path.join(dir, 'browser-hook.sh');
  await writeFile(hook, `#!/bin/sh\nfor a; do last="$a"; done\nprintf '%s\\n' "$last" >> '${urlFile}'\n`,
    { mode: 0o755 });

  // Proxies of the invoking shell would carry requests off loopback.
  const inherited = Object.fromEntries(
    Object.entries(process.env).filter(([k]) => !k.toLowerCase().endsWith('_proxy')));
  const childEnv = {
    ...inherited,
    HOME: home,
    XDG_CONFIG_HOME: config,
    BROWSER: hook,
    LANVELA_PW_SALT: SALT,
    LANVELA_PW_DIGEST: digest ?? pwDigest(SALT, password),
    LANVELA_PUBLIC_IP_URL: 'http://127.0.0.1:9/',
    LANVELA_SPEEDTEST_URL: 'http://127.0.0.1:9',
    LANVELA_ROUTE_PROBE: '127.0.0.1',
    ...env,
  };

  const proc = spawn(exePath, [], { env: childEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  proc.stdout.on('data', (b) => { output += b; });
  proc.stderr.on('data', (b) => { output += b; });
  let exitInfo = null;
  const exited = new Promise((resolve) => {
    proc.on('exit', (code, signal) => { exitInfo = { code, signal }; resolve(exitInfo); });
    proc.on('error', (err) => { exitInfo = { code: null, signal: null, error: err }; resolve(exitInfo); });
  });

  const app = {
    dir, home, config, proc, exited,
    url: '', origin: '', port: 0,
    get output() { return output; },
    get exitInfo() { return exitInfo; },
    alive() { return exitInfo === null; },
    // Resolves with { code, signal } once the process has ended; throws after ms.
    waitExit(ms = 10000) { return within(exited, ms, 'the executable to exit'); },
    async stop() {
      if (exitInfo === null) {
        proc.kill('SIGKILL');
        await within(exited, 5000, 'the killed executable').catch(() => {});
      }
      await rm(dir, { recursive: true, force: true }).catch(() => {});
    },
  };

  try {
    const line = await waitUntil(async () => {
      if (exitInfo) {
        throw new Error(`executable ended before opening the browser: ${JSON.stringify(exitInfo)}\n${output}`);
      }
      const text = await readFile(urlFile, 'utf8').catch(() => '');
      return text.split('\n').find(Boolean);
    }, { what: 'the executable to open the browser' });
    const m = /^http:\/\/127\.0\.0\.1:(\d+)\/$/.exec(line.trim());
    if (!m) throw new Error(`unexpected browser address: ${JSON.stringify(line)}`);
    app.url = line.trim();
    app.origin = app.url.slice(0, -1);
    app.port = Number(m[1]);
  } catch (err) {
    await app.stop();
    throw err;
  }
  return app;
}

// The Wine program as startApp's app: home and config are the Wine user's folders as this system names
// them, stop ends the program and removes its prefix.
async function startWineApp(env) {
  const harness = path.join(repoRoot, 'tests', 'e2e', 'lanvela_harness.py');
  const proc = spawn('python3', [harness, 'serve', JSON.stringify(env)], { stdio: ['pipe', 'pipe', 'pipe'] });
  let output = '';
  let exitInfo = null;
  let started = null;
  let resolveExit;
  const exited = new Promise((resolve) => { resolveExit = resolve; });
  const ended = new Promise((resolve) => { proc.on('exit', resolve); proc.on('error', resolve); });
  const opened = new Promise((resolve, reject) => {
    let pending = '';
    proc.stdout.on('data', (b) => {
      pending += b;
      for (let i; (i = pending.indexOf('\n')) >= 0;) {
        const msg = JSON.parse(pending.slice(0, i));
        pending = pending.slice(i + 1);
        if ('url' in msg) resolve(msg);
        if ('exit' in msg && !exitInfo) resolveExit(exitInfo = { code: msg.exit, signal: null });
      }
    });
    ended.then(() => {
      reject(new Error(`the Wine harness ended before the page address:\n${output}`));
      if (!exitInfo) resolveExit(exitInfo = { code: null, signal: null, error: 'harness ended' });
    });
  });
  proc.stderr.on('data', (b) => { output += b; });
  const app = {
    dir: '', home: '', config: '', proc, exited,
    url: '', origin: '', port: 0,
    get output() { return output; },
    get exitInfo() { return exitInfo; },
    alive() { return exitInfo === null; },
    waitExit(ms = 10000) { return within(exited, ms, 'the executable to exit'); },
    async stop() {
      proc.stdin.end();
      await within(ended, 60000, 'the Wine harness to clean up').catch(() => proc.kill('SIGKILL'));
    },
  };
  try {
    started = await within(opened, 90000, 'the Wine program to open the browser');
  } catch (err) {
    await app.stop();
    throw err;
  }
  app.home = started.home;
  app.config = started.config;
  app.url = started.url;
  app.origin = app.url.slice(0, -1);
  app.port = Number(/:(\d+)\/$/.exec(app.url)[1]);
  return app;
}

// GET from the test process itself (same Host as the page uses).
export async function httpGet(app, pathAndQuery) {
  const r = await within(fetch(app.origin + pathAndQuery), 10000, `GET ${pathAndQuery}`);
  return { status: r.status, type: r.headers.get('content-type') || '', text: await r.text() };
}

// The session token the server hands out for the right password.
export async function fetchToken(app, password = PASSWORD) {
  const r = await httpGet(app, '/login?pw=' + encodeURIComponent(password));
  const j = JSON.parse(r.text);
  if (j.ok !== true) throw new Error(`login refused: ${r.text}`);
  return j.token;
}

export const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

// One headless Chromium with a fresh profile; newContext() gives each test its own storage.
export async function launchBrowser() {
  const browser = await chromium.launch({
    executablePath: chromiumPath,
    args: CHROMIUM_ARGS,
    headless: true,
    timeout: 30000,
  });
  return {
    browser,
    async newContext(opts = {}) {
      const context = await browser.newContext({ viewport: { width: 1400, height: 900 }, ...opts });
      context.setDefaultTimeout(10000);
      context.setDefaultNavigationTimeout(10000);
      return context;
    },
    async close() {
      await within(browser.close(), 15000, 'the browser to close').catch(() => {});
    },
  };
}

// Opens the main page of app in a new context and page. Listeners in `before` are attached before loading.
export async function openMain(chrome, app, { before } = {}) {
  const context = await chrome.newContext();
  const page = await context.newPage();
  if (before) await before(page, context);
  await page.goto(app.url);
  return { context, page };
}

// Watches "/quit" requests of page at the protocol level, which also sees the beacon sent while the
// page unloads (Playwright's own routing and request events miss that one). With abort, each is failed
// so the server stays alive. Returns the list of seen methods, growing as they arrive; its `urls` holds
// their addresses.
export async function watchQuit(context, page, { abort = false } = {}) {
  const seen = [];
  Object.defineProperty(seen, 'urls', { value: [] });
  const cdp = await context.newCDPSession(page);
  cdp.on('Fetch.requestPaused', (e) => {
    seen.push(e.request.method);
    seen.urls.push(e.request.url);
    const reply = abort
      ? cdp.send('Fetch.failRequest', { requestId: e.requestId, errorReason: 'Aborted' })
      : cdp.send('Fetch.continueRequest', { requestId: e.requestId });
    reply.catch(() => {});
  });
  await cdp.send('Fetch.enable', { patterns: [{ urlPattern: '*/quit*' }] });
  return seen;
}

// Signs in through the overlay and returns the stored token.
export async function signIn(page, password = PASSWORD) {
  await page.locator('#pw1').fill(password);
  await page.locator('#ovlBtn').click();
  await page.waitForFunction(() => document.getElementById('ovl').classList.contains('hide'));
  return page.evaluate(() => sessionStorage.getItem('lvt_tok'));
}

// The version and build date that the program's build wrote beside it (base/build_version.h), and
// the header's text for them.
export async function buildVersion() {
  const text = await readFile(path.join(path.dirname(wineExe || exePath), 'base', 'build_version.h'), 'utf8');
  const pick = (name) => new RegExp(`^#define ${name} "([^"]*)"$`, 'm').exec(text)[1];
  const version = pick('LANVELA_VERSION');
  const built = pick('LANVELA_BUILD_DATE');
  return { version, built, header: `버전 ${version} · 빌드 ${built}` };
}

export async function ensureArtifactsDir() {
  await mkdir(artifactsDir, { recursive: true });
  return artifactsDir;
}

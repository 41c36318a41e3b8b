// ---- the client's visits, the baseline, known clients and imported visits ----

const IMPORT_MAX = 8 * 1024 * 1024;  // the server refuses larger bodies
let visitsSeq = 0;
let compareSeq = 0;
let typedTimer = 0;

// "YYYY-MM-DD HH:MM:SS" split into its date and its time to the minute;
// the seconds only where two visits of the list share a minute.
function visitWhen(v, list) {
  const t = txt(v.time);
  const minute = t.slice(0, 16);
  const twin = list.some((o) => o !== v && txt(o.time).slice(0, 16) === minute);
  return { date: t.slice(0, 10), time: twin ? t.slice(11, 19) : t.slice(11, 16), minute };
}

function visitLabel(v, list) {
  const w = visitWhen(v, list);
  return w.date + ' ' + w.time + ' · 장비 ' + (Number(v.count) || 0) + '대';
}

// The last survey can be compared again only with the visits of its own client.
function comparable() {
  const pc = S.pc;
  return !!pc && txt(pc.visit) !== '' && S.visits.site !== '' && S.visits.site === txt(pc.site);
}

function renderVisits() {
  const v = S.visits;
  const pc = S.pc || {};
  const cur = comparable() ? txt(pc.visit) : '';
  const base = comparable() ? txt(pc.baseline) : '';
  $('visitSite').textContent = v.site === '' ? '' : v.site + (v.failed ? '' : ' · ' + v.list.length + '회');
  let body;
  if (v.site === '') {
    body = '<p class="vnote">거래처명을 적으면 그 거래처의 지난 조사가 여기에 나옵니다. 동료가 보낸 조사기록.json은 ' +
      '[조사기록 불러오기]를 누르거나 이 창에 끌어다 놓으면 더해집니다.</p>';
  } else if (v.failed) {
    body = '<p class="vnote">조사 기록을 읽지 못했습니다.</p>';
  } else if (v.list.length === 0) {
    body = '<p class="vnote">이 거래처의 조사 기록이 없습니다.' +
      (S.pc && txt(S.pc.site) === v.site ? '' : ' 이번 조사가 첫 기록이 됩니다.') + '</p>';
  } else {
    body = '<table id="visitTbl"><tbody>' + v.list.map((x) => {
      const w = visitWhen(x, v.list);
      const id = txt(x.id);
      const mark = id === cur ? '<span class="vmark cur">이번 조사</span>' :
        id === base && base !== '' ? '<span class="vmark base">비교 기준</span>' : '';
      const cls = id === cur ? ' class="cur"' : id === base && base !== '' ? ' class="base"' : '';
      // A visit filed under this client by another spelling (a colleague's) says so.
      const as = txt(x.site) !== '' && txt(x.site) !== v.site ? ' · "' + txt(x.site) + '"' : '';
      return '<tr' + cls + ' data-id="' + esc(id) + '"><td class="vd">' + esc(w.date) + '</td><td class="vt">' +
        esc(w.time) + '</td><td class="vn">장비 ' + esc(Number(x.count) || 0) + '대</td><td class="vr">' +
        esc(txt(x.range) + as) + '</td><td class="vm">' + mark + '</td></tr>';
    }).join('') + '</tbody></table>';
  }
  $('visitBody').innerHTML = body;

  const sel = $('baseSel');
  const others = comparable() ? v.list.filter((x) => txt(x.id) !== cur) : [];
  if (others.length === 0 && base === '') {
    sel.innerHTML = '';
    show('basePick', false);
  } else {
    const opts = others.map((x) => [txt(x.id), visitLabel(x, v.list)]);
    // A baseline the list does not hold (read before it was there) stays choosable.
    if (base !== '' && !opts.some(([id]) => id === base)) opts.unshift([base, txt(pc.prevTime)]);
    sel.innerHTML = '<option value="">비교 안 함</option>' + opts.map(([id, label]) =>
      '<option value="' + esc(id) + '">' + esc(label) + '</option>').join('');
    sel.value = base;
    sel.disabled = $('scanBtn').disabled;
    show('basePick', true);
  }
  show('visits', true);
}

// Lists the visits of site; only the reply to the latest request is shown.
async function loadVisits(site) {
  const seq = ++visitsSeq;
  if (!S.token) return;
  if (site === '') {
    S.visits = { site: '', list: [], failed: false };
    renderVisits();
    return;
  }
  let reply = null;
  try {
    const r = await fetch(tq('/visits?site=' + encodeURIComponent(site)));
    reply = await r.json();
  } catch (e) { reply = null; }
  if (seq !== visitsSeq) return;
  if (reply && reply.ok === true) {
    S.visits = { site: txt(reply.site) || site, list: Array.isArray(reply.visits) ? reply.visits : [], failed: false };
    if (txt(reply.warn) !== '') setHistWarn(reply.warn);
  } else {
    S.visits = { site, list: [], failed: true };
  }
  renderVisits();
}

// The visits of the name being typed, once the typing pauses.
function typedSite() {
  clearTimeout(typedTimer);
  typedTimer = setTimeout(() => {
    if (!S.token || $('site').disabled) return;
    const site = $('site').value.trim();
    if (site !== S.visits.site) loadVisits(site);
  }, 400);
}

// A result that replaces the page's: every panel follows it.
function takeResult(data) {
  S.rows = Array.isArray(data.rows) ? data.rows : [];
  S.pc = data.pc && typeof data.pc === 'object' ? data.pc : {};
  showResult();
  renderVisits();
}

async function compareWith(id) {
  const seq = ++compareSeq;
  const scanAt = scanSeq;
  const sel = $('baseSel');
  sel.disabled = true;
  setStatus('비교 중...');
  let reply = null;
  try {
    const r = await fetch(tq('/compare?visit=' + encodeURIComponent(id)));
    reply = await r.json();
  } catch (e) { reply = null; }
  // A later choice or a new survey makes this answer stale.
  if (seq !== compareSeq || scanAt !== scanSeq) return;
  sel.disabled = false;
  if (!reply || reply.ok !== true || !reply.pc || typeof reply.pc !== 'object') {
    setStatus('비교 실패' + (reply && txt(reply.err) !== '' ? ': ' + txt(reply.err) : ''));
    renderVisits();
    return;
  }
  takeResult(reply);
  setStatus(txt(S.pc.baseline) === '' ? '비교 안 함 — 지난 조사와 비교하지 않습니다.'
    : '비교 기준: ' + txt(S.pc.prevTime) + ' 조사 — 변동을 다시 계산했습니다.');
}

// ---- known clients ----

async function loadClients() {
  if (!S.token) return;
  let reply = null;
  try {
    const r = await fetch(tq('/clients'));
    reply = await r.json();
  } catch (e) { return; }
  if (!reply || reply.ok !== true) return;
  S.clients = Array.isArray(reply.clients) ? reply.clients.map(txt).filter((c) => c !== '') : [];
  $('clientList').innerHTML = S.clients.map((c) => '<option value="' + esc(c) + '"></option>').join('');
}

// Names taken for one client when offered: letter case, white space and
// punctuation do not count.
function clientKey(name) {
  return txt(name).normalize('NFKC').toLowerCase().replace(/[\s\p{P}\p{S}]/gu, '');
}

// The known name that a new name seems to mean, or ''.
function knownClientFor(name) {
  if (name === '' || S.clients.includes(name)) return '';
  const k = clientKey(name);
  if (k === '') return '';
  return S.clients.find((c) => clientKey(c) === k) || '';
}

// OK takes the known name; Cancel keeps the typed one, which starts a history of its own.
function askKnownClient(site) {
  const known = knownClientFor(site);
  if (known === '') return site;
  const ok = window.confirm('이미 있는 거래처 "' + known + '"와(과) 같은 곳인가요?\n\n' +
    '[확인] "' + known + '"(으)로 조사합니다 — 지난 조사와 비교합니다.\n' +
    '[취소] "' + site + '"(을)를 새 거래처로 조사합니다 — 기록을 따로 시작합니다.');
  if (!ok) return site;
  $('site').value = known;
  return known;
}

// ---- imported visits ----

async function importOne(file) {
  if (file.size > IMPORT_MAX) return { ok: false, err: '파일이 너무 큽니다 (8MB까지)' };
  let reply = null;
  try {
    const body = await file.arrayBuffer();
    const r = await fetch(tq('/importvisit'), {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body,
    });
    reply = await r.json();
  } catch (e) {
    return { ok: false, err: '' };
  }
  return reply && typeof reply === 'object' ? reply : { ok: false, err: '' };
}

async function importFiles(files) {
  const list = [...(files || [])];
  if (!S.token || list.length === 0) return;
  setStatus('조사기록 불러오는 중...');
  const done = [];
  const failed = [];
  let compared = false;
  for (const f of list) {
    const reply = await importOne(f);
    if (reply.ok === true) {
      done.push(reply);
      if (reply.pc && typeof reply.pc === 'object') {
        takeResult(reply);
        compared = true;
      }
    } else {
      failed.push(txt(f.name) + (txt(reply.err) === '' ? '' : ' — ' + txt(reply.err)));
    }
  }
  if (done.length > 0) {
    const site = txt(done[done.length - 1].site);
    if (!comparable() && $('site').value.trim() === '' && !$('site').disabled) $('site').value = site;
    loadClients();
    await loadVisits(comparable() ? txt(S.pc.site) : site);
  }
  let msg;
  if (done.length === 0) {
    msg = '조사기록을 불러오지 못했습니다: ' + failed.join(', ');
  } else {
    const sites = [...new Set(done.map((r) => txt(r.site)))].join(', ');
    msg = (done.length === 1 ? '조사기록을 불러왔습니다 — ' : '조사기록 ' + done.length + '개를 불러왔습니다 — ') + sites +
      (compared ? ' · 불러온 기록과 비교했습니다.' : '') +
      (failed.length ? ' 불러오지 못한 파일: ' + failed.join(', ') : '');
  }
  setStatus(msg);
}

function pickImport() {
  if (!S.token) return;
  $('importFile').value = '';
  $('importFile').click();
}

const carriesFiles = (e) => !!e.dataTransfer && [...e.dataTransfer.types].includes('Files');

// A file dropped anywhere on the page is imported; never opened in place of
// the page, which would end the program.
function bindDrop() {
  let depth = 0;
  const off = () => { depth = 0; document.body.classList.remove('dropping'); };
  document.addEventListener('dragenter', (e) => {
    if (!carriesFiles(e)) return;
    e.preventDefault();
    depth++;
    if (S.token) document.body.classList.add('dropping');
  });
  document.addEventListener('dragover', (e) => {
    if (!carriesFiles(e)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = S.token ? 'copy' : 'none';
  });
  document.addEventListener('dragleave', (e) => {
    if (!carriesFiles(e)) return;
    if (--depth <= 0) off();
  });
  document.addEventListener('drop', (e) => {
    if (!carriesFiles(e)) return;
    e.preventDefault();
    off();
    importFiles(e.dataTransfer.files);
  });
}

// Once signed in: the known clients, and the visits of a name already typed.
function afterSignIn() {
  show('visits', true);
  loadClients();
  loadVisits($('site').value.trim());
}

// Why the history is not where it was set to be (a shared folder out of reach).
function setHistWarn(text) {
  const w = txt(text);
  $('histWarn').textContent = w === '' ? '' : '⚠ ' + w;
  show('histWarn', w !== '');
}

function renderHistWarn(pc) { setHistWarn(pc.histWarn); }

function bindVisits() {
  $('site').addEventListener('input', typedSite);
  $('baseSel').addEventListener('change', () => compareWith($('baseSel').value));
  $('importBtn').addEventListener('click', pickImport);
  $('importFile').addEventListener('change', () => importFiles($('importFile').files));
  bindDrop();
}

// ---- result panels ----

function renderPC(pc) {
  const v = (x) => (txt(x) === '' ? '-' : txt(x));
  const pairs = [
    ['거래처', v(pc.site)],
    ['조사시각', v(pc.time)],
    ['이 PC', txt(pc.ip) === '' ? '-' : pc.ip + '/' + txt(pc.prefix)],
    ['어댑터', v(pc.adapter)],
    ['게이트웨이', v(pc.gateway)],
    ['공인 IP', v(pc.publicIP)],
    ['호스트명', v(pc.host)],
    ['OS', v(pc.os)],
    ['스캔범위', v(pc.range)],
  ];
  $('pcgrid').innerHTML = pairs.map(([k, val]) =>
    '<div class="pair"><span class="k">' + esc(k) + '</span><span class="v">' + esc(val) + '</span></div>').join('');
  show('pcinfo', true);
}

const TILES = [
  ['total', '발견 장비'], ['printer', '프린터'], ['nas', 'NAS'], ['cctv', 'CCTV'],
  ['pc', 'PC/모바일'], ['net', '네트워크'], ['warn', '보안주의'],
];

function renderTiles(rows) {
  const c = countRows(rows);
  $('kpis').innerHTML = TILES.map(([key, label]) => {
    const cls = key === 'warn' && c.warn > 0 ? 'kpi warn' : 'kpi';
    return '<div class="' + cls + '" data-k="' + key + '"><div class="n">' + c[key] +
      '</div><div class="l">' + esc(label) + '</div></div>';
  }).join('');
  show('kpis', true);
}

function renderBanner(rows) {
  const warned = rows.filter((r) => txt(r.warn) !== '');
  const el = $('banner');
  if (warned.length === 0) { el.innerHTML = ''; show(el, false); return; }
  const items = warned.map((r) =>
    txt(r.ip) + '  ' + (txt(r.vendor) !== '-' ? txt(r.vendor) + '  ' : '') + '— ' + txt(r.warn));
  el.innerHTML = esc('⚠ 위험 포트가 열린 장비 ' + warned.length +
    '대 — 원격접속/랜섬 침투 경로가 될 수 있습니다.') + list(items);
  show(el, true);
}

function renderAnomaly(pc) {
  const a = Array.isArray(pc.anomaly) ? pc.anomaly.map(txt) : [];
  const el = $('anomaly');
  if (a.length === 0) { el.innerHTML = ''; show(el, false); return; }
  el.innerHTML = esc('⚠ 이상 징후 ' + a.length + '건') + list(a);
  show(el, true);
}

// A device's name in the lists: the technician's label and the device's own
// name side by side, whichever are known; '' for neither.
function deviceName(label, host) {
  return [txt(label), txt(host) === '-' ? '' : txt(host)].filter((x) => x !== '').join(' · ');
}

// A gone device by name, maker and kind, then where it was.
function goneLine(d) {
  const name = deviceName(d.label, d.host);
  const what = [txt(d.vendor), txt(d.kind)].filter((x) => x !== '' && x !== '-');
  const where = [txt(d.ip), txt(d.mac)].filter((x) => x !== '' && x !== '-');
  return '<li>' + (name === '' ? '' : '<b>' + esc(name) + '</b>') +
    (what.length ? esc((name === '' ? '' : ' · ') + what.join(' · ')) : '') +
    (where.length ? ' <span class="addr">' + esc(where.join(' · ')) + '</span>' : '') + '</li>';
}

function renderChanges(pc, rows) {
  const el = $('changes');
  if (pc.hasPrev !== true) { el.innerHTML = ''; show(el, false); return; }
  const n = (x) => Number(x) || 0;
  // A comparison that follows devices across addresses says how many moved.
  const tracksMoves = typeof pc.movedN === 'number';
  const none = n(pc.newN) + n(pc.chgN) + n(pc.goneN) + n(pc.movedN) === 0;
  const head = '지난 조사(' + txt(pc.prevTime) + ') 대비 변동' + (none ? ' 없음' : '');
  const moved = (rows || []).filter((r) => txt(r.change) === 'IP변경');
  const goneDev = Array.isArray(pc.goneDev) ? pc.goneDev.filter((d) => d && typeof d === 'object') : [];
  const gone = Array.isArray(pc.gone) ? pc.gone.map(txt) : [];
  let goneList = '';
  if (goneDev.length) goneList = '<ul class="gonedev">' + goneDev.map(goneLine).join('') + '</ul>';
  else if (gone.length) goneList = list(gone);
  el.innerHTML = '<div class="ch">' + esc(head) + '</div>' +
    '<div class="chips">' +
    '<span class="chip new">' + esc('신규 ' + n(pc.newN)) + '</span>' +
    '<span class="chip chg">' + esc('MAC변경 ' + n(pc.chgN)) + '</span>' +
    (tracksMoves ? '<span class="chip moved">' + esc('IP변경 ' + n(pc.movedN)) + '</span>' : '') +
    '<span class="chip gone">' + esc('사라짐 ' + n(pc.goneN)) + '</span>' +
    '</div>' +
    (moved.length ? '<div class="gl">IP가 바뀐 장비:</div><ul class="moved">' + moved.map((r) =>
      '<li><b>' + esc(deviceName(r.label, r.host) || txt(r.kind)) + '</b> ' +
      esc(txt(r.from) + ' → ' + txt(r.ip)) + '</li>').join('') + '</ul>' : '') +
    (goneList ? '<div class="gl">사라진 장비:</div>' + goneList : '');
  show(el, true);
}

function renderIPMap(pc, rows) {
  const base = txt(pc.base);
  if (base === '') { show('ipmapbox', false); return; }
  const used = {};
  for (const r of rows) {
    const g = txt(r.ip).split('.');
    if (g.length === 4 && g.slice(0, 3).join('.') === base) used[g[3]] = r;
  }
  const own = (addr) => {
    const a = txt(addr);
    return a.startsWith(base + '.') ? a.slice(base.length + 1) : null;
  };
  const gwN = own(pc.gateway);
  const meN = own(pc.ip);
  $('ipmaprange').textContent = '(' + base + '.1 ~ ' + base + '.254)';
  const cells = [];
  for (let i = 1; i <= 254; i++) {
    const n = String(i);
    let tip = base + '.' + n;
    let cls = 'c';
    const r = used[n];
    if (n === meN) { cls += ' me'; tip += '  [이 PC]'; }
    else if (n === gwN) { cls += ' gw'; tip += '  [게이트웨이]'; }
    else if (r) {
      cls += ' used';
      tip += '  ' + (txt(r.host) !== '-' ? txt(r.host) + ' ' : '') + (txt(r.vendor) !== '-' ? txt(r.vendor) : '');
    } else {
      tip += '  (미사용)';
    }
    cells.push('<div class="' + cls + '" title="' + esc(tip.replace(/"/g, '')) + '">' + i + '</div>');
  }
  $('ipmap').innerHTML = cells.join('');
  show('ipmap', true);
  $('ipmapToggle').textContent = '접기 ▴';
  show('ipmapbox', true);
}

function toggleIPMap(e) {
  e.preventDefault();
  const open = !$('ipmap').classList.contains('on');
  show('ipmap', open);
  $('ipmapToggle').textContent = open ? '접기 ▴' : '펼치기 ▾';
}

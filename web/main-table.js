// ---- device table ----

const COLS = [
  ['ip', 'IP'], ['host', '호스트명(장비이름)'], ['vendor', '제조사'], ['kind', '장비'],
  ['os', 'OS'], ['open', '열린 포트'], ['warn', '보안'], ['mac', 'MAC'],
];

function drawHeader() {
  $('thead').innerHTML = COLS.map(([key, label]) => {
    const active = key === S.sortKey;
    const arr = active
      ? '<span class="arr on">' + (S.sortDir > 0 ? '▲' : '▼') + '</span>'
      : '<span class="arr">⇅</span>';
    return '<th data-key="' + key + '">' + esc(label) + ' ' + arr + '</th>';
  }).join('');
  const def = S.sortKey === 'ip' && S.sortDir > 0;
  show('sortHint', def);
  show('resetSort', !def);
}

function sortBy(key) {
  if (key === S.sortKey) S.sortDir = -S.sortDir;
  else { S.sortKey = key; S.sortDir = 1; }
  drawHeader();
  renderTable();
}

function resetSort() {
  S.sortKey = 'ip';
  S.sortDir = 1;
  drawHeader();
  renderTable();
}

// The host cell: the device's own name, then the technician's label beside
// it, the notes and the change badge; under it the model, the floor and
// place, and the address a moved device had.
function hostCell(r) {
  const note = txt(r.note);
  const change = txt(r.change);
  const label = txt(r.label);
  const from = txt(r.from);
  let deco = '';
  if (label !== '') deco += '<span class="lbl">' + esc(label) + '</span>';
  if (note !== '') deco += '<span class="note">' + esc(note) + '</span>';
  if (change === '신규') deco += '<span class="chgbadge new">신규</span>';
  else if (change === 'MAC변경') deco += '<span class="chgbadge chg">MAC변경</span>';
  else if (change === 'IP변경') {
    deco += '<span class="chgbadge moved" title="' + esc('이전 IP ' + from) + '">IP변경</span>';
  }
  const host = txt(r.host);
  const model = txt(r.model);
  const where = [txt(r.floor), txt(r.place)].filter((x) => x !== '').join(' · ');
  // The first line keeps its badges in view: a long name gives way, cut with an ellipsis.
  const name = host === '-' ? (deco === '' ? '-' : '') : esc(host);
  const html = '<div class="hl">' + (name === '' ? '' : '<div class="hn">' + name + '</div>') + deco + '</div>' +
    (model === '' ? '' : '<div class="model">' + esc(model) + '</div>') +
    (where === '' ? '' : '<div class="where">' + esc(where) + '</div>') +
    (change === 'IP변경' ? '<div class="from">' + esc('이전 IP ' + from) + '</div>' : '');
  const title = [host, model, label === '' ? '' : '라벨: ' + label, where,
    change === 'IP변경' ? '이전 IP ' + from : ''].filter((x) => x !== '').join('\n');
  return '<td class="host" title="' + esc(title) + '">' + html + '</td>';
}

// The label editor in place of the row's other cells; IP and name stay in view.
function editorLine(r) {
  const field = (cls, name, value, hint, max) =>
    '<label class="ef">' + name + ' <input class="' + cls + '" type="text" maxlength="' + max +
    '" autocomplete="off" placeholder="' + hint + '" value="' + esc(value) + '"></label>';
  return '<tr class="editing" data-ip="' + esc(r.ip) + '">' +
    '<td class="ip">' + esc(r.ip) + '</td>' + hostCell(r) +
    '<td class="editor" colspan="6">' +
    field('ed-label', '라벨', txt(r.label), '예: 접수 PC', 80) +
    field('ed-floor', '층', txt(r.floor), '예: 2층', 40) +
    field('ed-place', '위치', txt(r.place), '예: 원무과 옆', 80) +
    '<button class="primary ed-save" type="button">저장</button>' +
    '<button class="ed-cancel" type="button">취소</button>' +
    '<span class="ed-hint">Enter 저장 · Esc 취소</span>' +
    '</td></tr>';
}

function rowLine(r) {
  if (S.edit !== '' && txt(r.ip) === S.edit) return editorLine(r);
  const note = txt(r.note);
  const cls = note === '이 PC' ? ' class="me"' : note === '게이트웨이' ? ' class="gw"' : '';
  const warn = txt(r.warn);
  return '<tr' + cls + ' data-ip="' + esc(r.ip) + '">' +
    '<td class="ip">' + esc(r.ip) + '</td>' +
    hostCell(r) +
    '<td class="ven" title="' + esc(r.vendor) + '">' + esc(r.vendor) + '</td>' +
    '<td class="kd"><span class="kind ' + deviceClass(r.kind) + '">' + esc(r.kind) + '</span></td>' +
    '<td class="os">' + esc(r.os) + '</td>' +
    '<td class="open" title="' + esc(r.open) + '">' + esc(r.open) + '</td>' +
    '<td class="warn">' + (warn !== '' ? '<span class="warnpill" title="' + esc(warn) + '">' +
      esc(warn).replace(/,/g, ',<wbr>') + '</span>' : '') + '</td>' +
    '<td class="mac">' + esc(r.mac) + '</td>' +
    '</tr>';
}

function renderTable() {
  const f = $('filter').value.trim().toLowerCase();
  let rows = S.rows.filter((r) => f === '' ||
    [r.ip, r.mac, r.vendor, r.kind, r.host, r.model, r.label, r.floor, r.place].map(txt).join(' ')
      .toLowerCase().includes(f));
  const key = S.sortKey;
  const dir = S.sortDir;
  const val = key === 'ip' ? (r) => ipNum(r.ip) : (r) => txt(r[key]).toLowerCase();
  // Array.prototype.sort is stable: equal keys keep the order of the done event.
  rows = rows.map((r) => [val(r), r]).sort((a, b) => (a[0] < b[0] ? -dir : a[0] > b[0] ? dir : 0))
    .map((p) => p[1]);
  $('tbody').innerHTML = rows.map(rowLine).join('');
  show('empty', rows.length === 0);
  $('count').textContent = rows.length + ' / ' + S.rows.length + ' 대';
}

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

function rowLine(r) {
  const note = txt(r.note);
  const change = txt(r.change);
  let deco = '';
  if (note !== '') deco += '<span class="note">' + esc(note) + '</span>';
  if (change === '신규') deco += '<span class="chgbadge new">신규</span>';
  else if (change === 'MAC변경') deco += '<span class="chgbadge chg">MAC변경</span>';
  const host = txt(r.host);
  const model = txt(r.model);
  const hostCell = (host === '-' ? (deco === '' ? '-' : '') : esc(host)) + deco +
    (model === '' ? '' : '<div class="model">' + esc(model) + '</div>');
  const cls = note === '이 PC' ? ' class="me"' : note === '게이트웨이' ? ' class="gw"' : '';
  const warn = txt(r.warn);
  return '<tr' + cls + '>' +
    '<td class="ip">' + esc(r.ip) + '</td>' +
    '<td class="host" title="' + esc(model === '' ? host : host + '\n' + model) + '">' + hostCell + '</td>' +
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
    [r.ip, r.mac, r.vendor, r.kind, r.host, r.model].map(txt).join(' ').toLowerCase().includes(f));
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

function buildReport() {
  const pc = S.pc || {};
  const rows = S.rows.slice().sort((a, b) => ipNum(a.ip) - ipNum(b.ip));
  const c = countRows(rows);
  const base = txt(pc.base);
  let usedN = 0;
  if (base !== '') {
    const seen = new Set();
    for (const r of rows) {
      const g = txt(r.ip).split('.');
      if (g.length === 4 && g.slice(0, 3).join('.') === base) seen.add(g[3]);
    }
    usedN = seen.size;
  }
  const site = txt(pc.site) === '' ? '(거래처 미지정)' : txt(pc.site);
  const warned = rows.filter((r) => txt(r.warn) !== '');
  const stamp = stampNow();
  const orDash = (x) => (txt(x) === '' ? '-' : txt(x));

  const tiles = [
    [c.total, '발견 장비'], [c.printer, '프린터'], [c.nas, 'NAS'], [c.cctv, 'CCTV'],
    [c.pc, 'PC/모바일'], [c.net, '네트워크'], [c.warn, '보안주의'], [usedN + ' / 254', 'IP 사용'],
  ].map(([n, l]) => '<div class="tile"><div class="n">' + esc(n) + '</div><div class="l">' + l + '</div></div>')
    .join('');

  const wbox = warned.length === 0 ? '' :
    '<div class="wbox"><b>보안 주의 장비 ' + warned.length + '대</b>' +
    esc(' — 원격접속/침투 경로가 될 수 있어 점검 권장: ') +
    warned.map((r) => esc(txt(r.ip) + '(' + txt(r.warn) + ')')).join(', ') + '</div>';

  // The open ports as numbers, their names once in the legend under the
  // table, so that a row of five or six ports stays on one line. Lines
  // break between the ports, never inside one.
  const named = new Map();
  const number = (p) => {
    const m = /^(\d+)\((.*)\)$/.exec(p);
    if (!m) return p;
    named.set(Number(m[1]), m[2]);
    return m[1];
  };
  const ports = (open) => txt(open).split(' ').map((p) => '<span class="pt">' + esc(number(p)) + '</span>').join(' ');
  const lines = rows.map((r) => {
    const host = txt(r.host);
    const note = txt(r.note);
    let name = host === '' || host === '-' ? '' : '<b>' + esc(host) + '</b>';
    const tag = note === '이 PC' ? '(이 PC)' : note === '게이트웨이' ? '(GW)' : '';
    if (tag) name += (name ? ' ' : '') + '<b>' + tag + '</b>';
    // What the technician wrote about the device stands beside its own name.
    const mine = [txt(r.label), txt(r.floor), txt(r.place)].filter((x) => x !== '').join(' · ');
    if (mine !== '') name += (name ? ' ' : '') + '<span class="lb">' + esc(mine) + '</span>';
    const change = txt(r.change);
    if (change !== '') {
      name += (name ? ' ' : '') + '<span class="cg" title="' +
        esc(change === 'IP변경' ? '이전 IP ' + txt(r.from) : change) + '">' + esc(change) + '</span>';
    }
    const model = txt(r.model);
    if (model !== '') name += (name ? ' ' : '') + '<span class="md">' + esc(model) + '</span>';
    return '<tr' + (txt(r.warn) !== '' ? ' class="w"' : '') + '>' +
      '<td class="ip">' + esc(r.ip) + '</td><td class="nm">' + name + '</td><td>' + esc(r.vendor) + '</td>' +
      '<td>' + esc(r.kind) + '</td><td>' + ports(r.open) + '</td><td class="mac">' + esc(r.mac) + '</td></tr>';
  }).join('');

  // The comparison with the baseline: its time, the counts, and by name the
  // devices that moved and those that are gone.
  let cbox = '';
  if (pc.hasPrev === true) {
    const n = (x) => Number(x) || 0;
    const counts = [['신규', n(pc.newN)], ['IP변경', n(pc.movedN)], ['MAC변경', n(pc.chgN)], ['사라짐', n(pc.goneN)]]
      .filter(([k]) => k !== 'IP변경' || typeof pc.movedN === 'number')
      .map(([k, v]) => k + ' ' + v).join(' · ');
    const moved = rows.filter((r) => txt(r.change) === 'IP변경')
      .map((r) => (deviceName(r.label, r.host) || txt(r.kind)) + ' ' + txt(r.from) + ' → ' + txt(r.ip));
    const goneDev = Array.isArray(pc.goneDev) ? pc.goneDev.filter((d) => d && typeof d === 'object') : [];
    const gone = goneDev.length ? goneDev.map((d) => {
      const name = deviceName(d.label, d.host);
      return (name || txt(d.kind)) + ' (' + [txt(d.vendor), name === '' ? '' : txt(d.kind), txt(d.ip)]
        .filter((x) => x !== '' && x !== '-').join(', ') + ')';
    })
      : (Array.isArray(pc.gone) ? pc.gone.map(txt) : []);
    cbox = '<div class="cbox"><b>' + esc('지난 조사(' + txt(pc.prevTime) + ') 대비') + '</b> ' + esc(counts) +
      (moved.length ? '<div>' + esc('IP가 바뀐 장비: ' + moved.join(', ')) + '</div>' : '') +
      (gone.length ? '<div>' + esc('사라진 장비: ' + gone.join(', ')) + '</div>' : '') + '</div>';
  }

  const footL = 'IP 사용 ' + usedN + ' / 254 · 발견 장비 ' + c.total + '대' +
    (c.warn > 0 ? ' · 보안주의 ' + c.warn + '대' : '');
  // The program's version, when the server has told it.
  const footR = '벨코라 · ' + stamp + (S.about ? ' · 버전 ' + S.about.version : '');

  return '<!DOCTYPE html><html lang="ko"><head><meta charset="utf-8">' +
    '<title>' + esc('네트워크 조사 요약 - ' + site) + '</title><style>' + REPORT_CSS + '</style></head><body>' +
    '<div class="pbar"><button type="button" onclick="window.print()">🖨 인쇄 / PDF로 저장</button>&nbsp;' +
    '<span class="pn">인쇄 대화상자에서 프린터 대신 &quot;PDF로 저장&quot;을 고르면 파일로 보관됩니다.</span></div>' +
    '<div class="head"><div class="ttl">네트워크 조사 요약</div>' +
    '<div class="brand"><b>벨코라</b> (Velkora)<br>네트워크 IP 현황 보고</div></div>' +
    '<div class="det">' +
    '<div>거래처: <b>' + esc(site) + '</b></div>' +
    '<div>조사 대역: <b>' + esc(base === '' ? '-' : base + '.0/24') + '</b></div>' +
    '<div>조사 일시: <b>' + esc(stamp) + '</b></div>' +
    '<div>조사 PC / 게이트웨이: <b>' + esc(orDash(pc.ip) + ' / ' + orDash(pc.gateway)) + '</b></div>' +
    '</div>' +
    '<div class="tiles">' + tiles + '</div>' +
    wbox + cbox +
    '<table><colgroup><col style="width:11%"><col style="width:27%"><col style="width:14%">' +
    '<col style="width:13%"><col style="width:20%"><col style="width:15%"></colgroup>' +
    '<thead><tr><th>IP</th><th>이름</th><th>제조사</th><th>장비</th><th>열린 포트</th><th>MAC</th></tr></thead>' +
    '<tbody>' + lines + '</tbody></table>' +
    (named.size === 0 ? '' : '<div class="legend">' + esc('포트: ' + [...named.keys()].sort((a, b) => a - b)
      .map((n) => n + ' ' + named.get(n)).join(' · ')) + '</div>') +
    '<div class="foot"><span>' + esc(footL) + '</span><span>' + esc(footR) + '</span></div>' +
    '</body></html>';
}

function openReport() {
  if (S.rows.length === 0) return;
  const old = S.win.report;
  if (old && !old.closed) { try { old.close(); } catch (e) { /* gone */ } }
  let w = null;
  try { w = window.open('', 'velkreport', 'width=980,height=820'); } catch (e) { w = null; }
  if (!w) {
    S.win.report = null;
    window.alert('팝업이 차단되었습니다. 팝업 허용 후 다시 눌러주세요.');
    return;
  }
  S.win.report = w;
  w.document.open();
  w.document.write(buildReport());
  w.document.close();
  try { w.focus(); } catch (e) { /* focus refused */ }
}

function bindMain() {
  $('scanBtn').addEventListener('click', startScan);
  for (const id of ['site', 'net']) {
    $(id).addEventListener('keydown', (e) => {
      if (e.key === 'Enter' && !e.isComposing) {
        e.preventDefault();
        $('scanBtn').click();
      }
    });
  }
  $('advToggle').addEventListener('click', toggleRange);
  $('csvBtn').addEventListener('click', save);
  $('openBtn').addEventListener('click', () => reveal('/open'));
  $('ledgerBtn').addEventListener('click', () => reveal('/openledger'));
  $('pingBtn').addEventListener('click', openPing);
  $('watchBtn').addEventListener('click', () => openLive('watch'));
  $('speedBtn2').addEventListener('click', () => openLive('speed'));
  $('reportBtn').addEventListener('click', openReport);
  $('filter').addEventListener('input', renderTable);
  $('resetSort').addEventListener('click', resetSort);
  $('thead').addEventListener('click', (e) => {
    const th = e.target.closest('th[data-key]');
    if (th) sortBy(th.dataset.key);
  });
  $('ipmapToggle').addEventListener('click', toggleIPMap);
  bindVisits();
  bindLabels();
  drawHeader();
}

bindMain();

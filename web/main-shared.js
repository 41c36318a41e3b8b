// ---- shared helpers ----

function show(el, on) {
  (typeof el === 'string' ? $(el) : el).classList.toggle('on', !!on);
}

function setStatus(s) { $('status').textContent = s; }

// ((a*256+b)*256+c)*256+d of a dotted address; missing groups count as 0.
function ipNum(ip) {
  const g = txt(ip).split('.');
  let n = 0;
  for (let i = 0; i < 4; i++) n = n * 256 + (parseInt(g[i], 10) || 0);
  return n;
}

// Device class from the kind label, first match wins.
function deviceClass(kind) {
  const k = txt(kind);
  if (k.startsWith('프린터')) return 'printer';
  if (k.startsWith('NAS')) return 'nas';
  if (k.startsWith('CCTV')) return 'cctv';
  if (k.startsWith('PC') || k.startsWith('모바일') || k.startsWith('Mac')) return 'pc';
  if (k.startsWith('네트워크') || k.startsWith('공유기')) return 'net';
  return 'etc';
}

// The counting rule shared by the tiles and the printable summary.
function countRows(rows) {
  const c = { total: rows.length, printer: 0, nas: 0, cctv: 0, pc: 0, net: 0, warn: 0 };
  for (const r of rows) {
    const k = deviceClass(r.kind);
    if (k !== 'etc') c[k]++;
    if (txt(r.warn) !== '') c.warn++;
  }
  return c;
}

function list(items) {
  return '<ul>' + items.map((s) => '<li>' + esc(s) + '</li>').join('') + '</ul>';
}

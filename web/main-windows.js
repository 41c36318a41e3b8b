// ---- side windows ----

// One window per name; a window still open only gets the new address and the focus.
function openSide(slot, url, name, features) {
  const w = S.win[slot];
  if (w && !w.closed) {
    try { w.location.href = url; w.focus(); return; } catch (e) { /* fall through to a new one */ }
  }
  try { S.win[slot] = window.open(url, name, features); } catch (e) { S.win[slot] = null; }
}

function openPing() {
  const base = txt(S.pc && S.pc.base);
  if (base === '') return;
  openSide('ping', '/pingpage?base=' + encodeURIComponent(base) + '&t=' + encodeURIComponent(S.token),
    'velkping', 'width=480,height=560');
}

function openHelp() {
  openSide('help', '/help', 'velkhelp', 'width=900,height=820');
}

function openLive(mode) {
  const site = txt(S.pc && S.pc.site);
  openSide('live', '/livepage?t=' + encodeURIComponent(S.token) + '&site=' + encodeURIComponent(site) +
    '&mode=' + mode, 'velklive', 'width=720,height=680');
}

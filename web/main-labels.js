// ---- labels, floors and places of devices ----

function editorRow() { return document.querySelector('#tbody tr.editing'); }

function openEditor(ip) {
  S.edit = ip;
  renderTable();
  const tr = editorRow();
  if (!tr) { S.edit = ''; return; }  // filtered out
  const input = tr.querySelector('.ed-label');
  input.focus();
  input.select();
}

function closeEditor() {
  S.edit = '';
  renderTable();
}

// Kept with the client by the device's identity; the reply's row, which the
// next survey of the client carries too, takes the place of the shown one.
async function saveEditor(tr) {
  const ip = tr.dataset.ip;
  const val = (cls) => tr.querySelector(cls).value.trim();
  const body = 'ip=' + encodeURIComponent(ip) + '&label=' + encodeURIComponent(val('.ed-label')) +
    '&floor=' + encodeURIComponent(val('.ed-floor')) + '&place=' + encodeURIComponent(val('.ed-place'));
  const inputs = [...tr.querySelectorAll('input, button')];
  for (const el of inputs) el.disabled = true;
  setStatus('라벨 저장 중...');
  let reply = null;
  try {
    const r = await fetch(tq('/label'), {
      method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' }, body,
    });
    reply = await r.json();
  } catch (e) { reply = null; }
  if (!reply || reply.ok !== true || !reply.row || typeof reply.row !== 'object') {
    setStatus('라벨 저장 실패' + (reply && txt(reply.err) !== '' ? ': ' + txt(reply.err) : ''));
    if (tr.isConnected) {
      for (const el of inputs) el.disabled = false;
      tr.querySelector('.ed-label').focus();
    }
    return;
  }
  const i = S.rows.findIndex((r) => txt(r.ip) === ip);
  if (i >= 0) S.rows[i] = reply.row;
  if (S.edit === ip) S.edit = '';
  renderTable();
  renderChanges(S.pc || {}, S.rows);  // its lists name devices by their labels
  setStatus('라벨 저장됨 — ' + ip + ' (다음 조사에도 이어집니다)');
}

function bindLabels() {
  const body = $('tbody');
  body.addEventListener('click', (e) => {
    const editing = e.target.closest('tr.editing');
    if (editing) {
      if (e.target.closest('.ed-save')) saveEditor(editing);
      else if (e.target.closest('.ed-cancel')) closeEditor();
      return;
    }
    const tr = e.target.closest('tr[data-ip]');
    if (!tr) return;
    // A drag that selected text (to copy a MAC) is no click on the row.
    const sel = window.getSelection();
    if (sel && !sel.isCollapsed && tr.contains(sel.anchorNode)) return;
    openEditor(tr.dataset.ip);
  });
  body.addEventListener('keydown', (e) => {
    const tr = e.target.closest('tr.editing');
    if (!tr || e.isComposing) return;
    if (e.key === 'Enter' && e.target.tagName === 'INPUT') {
      e.preventDefault();
      saveEditor(tr);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      closeEditor();
    }
  });
}

// ---- save and reveal ----

async function save() {
  setStatus('저장 중...');
  let reply;
  try {
    const r = await fetch(tq('/save'), { method: 'POST' });
    reply = await r.json();
  } catch (e) {
    setStatus('저장 실패');
    return;
  }
  if (reply && reply.ok === true) {
    // The ledger held by another program: the files are saved, its lines wait.
    const warn = txt(reply.warn);
    setStatus('저장됨 → 바탕화면 폴더 1개에 (IP정리표.xlsx · 장비목록.csv · 요약.txt). [저장 폴더 열기]' +
      (warn === '' ? '' : ' ⚠ ' + warn));
    $('openBtn').disabled = false;
    $('ledgerBtn').disabled = false;
  } else {
    setStatus('저장 실패: ' + txt(reply && reply.err));
  }
}

function reveal(path) {
  fetch(tq(path), { method: 'POST' }).catch(() => {});
}

// ---- scan flow ----

const RANGE_RE = /^(0|[1-9]\d{0,2})\.(0|[1-9]\d{0,2})\.(0|[1-9]\d{0,2})(\.0)?$/;
let scanSeq = 0;

function setBar(pct) { $('progbar').style.width = pct + '%'; }

function startScan() {
  const net = $('net').value.trim();
  if (net !== '' && !RANGE_RE.test(net)) {
    setStatus('대역 형식이 올바르지 않습니다. 예) 192.168.10  (앞 3자리)');
    $('net').focus();
    return;
  }
  const site = askKnownClient($('site').value.trim());
  const seq = ++scanSeq;
  $('scanBtn').disabled = true;
  $('site').disabled = true;
  $('baseSel').disabled = true;
  show('prog', true);
  setStatus('스캔 준비 중...');
  setBar(3);
  $('csvBtn').disabled = true;
  $('openBtn').disabled = true;

  const es = new EventSource('/scan?site=' + encodeURIComponent(site) + '&net=' + encodeURIComponent(net) +
    '&t=' + encodeURIComponent(S.token));
  let over = false;
  const finish = () => {
    over = true;
    es.close();
    $('scanBtn').disabled = false;
    $('site').disabled = false;
    $('baseSel').disabled = false;
  };
  const fail = () => {
    if (over) return;
    finish();
    show('prog', false);
    setStatus('오류: 스캔 연결이 끊겼습니다. 다시 시도해 주세요.');
  };
  es.addEventListener('progress', (e) => {
    if (over) return;
    const p = parseInt(e.data, 10) || 0;
    setBar(Math.max(3, p));
    setStatus('스캔 중... ' + p + '%' + '  (포트 점검 + 장비 탐지)');
  });
  es.addEventListener('done', (e) => {
    if (over) return;
    let data;
    try { data = JSON.parse(e.data); } catch (err) { fail(); return; }
    finish();
    setBar(100);
    S.rows = data && Array.isArray(data.rows) ? data.rows : [];
    S.pc = data && data.pc && typeof data.pc === 'object' ? data.pc : {};
    showResult();
    setStatus('완료 — ' + S.rows.length + '대 발견. 바탕화면에 저장하려면 [결과 저장].');
    // The new visit is in the client's history now, and the client among the known ones.
    loadVisits(txt(S.pc.site));
    loadClients();
    for (const id of ['csvBtn', 'pingBtn', 'watchBtn', 'speedBtn2', 'reportBtn']) $(id).disabled = false;
    setTimeout(() => { if (seq === scanSeq) show('prog', false); }, 600);
  });
  es.onerror = fail;
}

// Every panel from S.pc and S.rows: after a survey, and after the baseline changed.
function showResult() {
  const pc = S.pc || {};
  S.edit = '';
  renderPC(pc);
  renderHistWarn(pc);
  renderTiles(S.rows);
  renderBanner(S.rows);
  renderAnomaly(pc);
  renderChanges(pc, S.rows);
  renderIPMap(pc, S.rows);
  show('tools', true);
  show('tablewrap', true);
  show('foot', true);
  renderTable();
}

function toggleRange() {
  const open = !$('adv').classList.contains('on');
  show('adv', open);
  $('advToggle').textContent = open ? '다른 대역 지정 ▴' : '다른 대역 지정 ▾';
  if (open) $('net').focus();
}

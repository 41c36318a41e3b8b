// ---- sign-in ----

function focusSite() {
  const el = $('site');
  if (el) el.focus();
}

function hideOverlay() {
  $('ovl').classList.add('hide');
}

function showPrompt() {
  $('ovlTitle').textContent = '비밀번호 입력';
  $('ovlDesc').textContent = '벨코라 네트워크 조사 — 사용 권한 확인';
  $('ovlBtn').textContent = '확인';
  $('pw1').focus();
}

// The build's version and date in the header and on the printed summary;
// asked once signed in. Without an answer the header shows none.
async function loadAbout() {
  let reply;
  try {
    const r = await fetch(tq('/about'));
    reply = await r.json();
  } catch (e) {
    return;
  }
  if (!reply || reply.ok !== true) return;
  S.about = { version: txt(reply.version), built: txt(reply.built) };
  $('about').textContent = '버전 ' + S.about.version + ' · 빌드 ' + S.about.built;
  show('about', true);
}

function startSignIn() {
  let stored = '';
  try { stored = sessionStorage.getItem(TOKEN_KEY) || ''; } catch (e) { stored = ''; }
  if (stored) {
    // Taken as is: a stale token shows up as 401 on the first guarded request.
    S.token = stored;
    hideOverlay();
    focusSite();
    loadAbout();
    afterSignIn();
    return;
  }
  // An unreachable server must not lock the page.
  fetch('/authstatus')
    .then((r) => r.json())
    .then(() => showPrompt())
    .catch(() => hideOverlay());
}

async function submitPassword() {
  const msg = $('ovlMsg');
  msg.textContent = '';
  const pw = $('pw1').value;
  if (pw === '') {
    msg.textContent = '비밀번호를 입력하세요.';
    return;
  }
  let reply;
  try {
    const r = await fetch('/login', {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: 'pw=' + encodeURIComponent(pw),
    });
    reply = await r.json();
  } catch (e) {
    msg.textContent = '오류가 발생했습니다.';
    return;
  }
  if (reply && reply.ok === true) {
    S.token = String(reply.token || '');
    try { sessionStorage.setItem(TOKEN_KEY, S.token); } catch (e) { /* private mode */ }
    hideOverlay();
    focusSite();
    loadAbout();
    afterSignIn();
  } else {
    msg.textContent = '비밀번호가 올바르지 않습니다.';
  }
}

function bindSignIn() {
  $('ovlBtn').addEventListener('click', submitPassword);
  $('pw1').addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.isComposing) {
      e.preventDefault();
      submitPassword();
    }
  });
}

// ---- lifecycle ----

function quit() {
  if (!window.confirm('프로그램을 종료할까요?')) return;
  fetch('/quit', { method: 'POST' }).catch(() => {});
  setTimeout(() => { try { window.close(); } catch (e) { /* not closable */ } }, 200);
}

function closeSideWindows() {
  for (const name of Object.keys(S.win)) {
    try {
      const w = S.win[name];
      if (w && !w.closed) w.close();
    } catch (e) { /* already gone */ }
  }
}

// pagehide covers closing, reloading and navigating away. The server waits
// a moment before it ends: a reloaded page's requests keep it.
window.addEventListener('pagehide', () => {
  closeSideWindows();
  beacon('/quit?reason=unload');
});
// Back from the back-forward cache: the same page again.
window.addEventListener('pageshow', (e) => {
  if (!e.persisted) return;
  beacon('/ping');
  holdServer();
});

$('quitBtn').addEventListener('click', quit);
$('helpBtn').addEventListener('click', openHelp);

if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', startSignIn);
} else {
  startSignIn();
}
window.addEventListener('load', bindSignIn);

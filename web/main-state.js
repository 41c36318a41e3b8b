// Page state for the life of the document.
const S = {
  token: '',
  rows: [],          // Row records of the last done event
  pc: null,          // PCInfo of the last done event
  sortKey: 'ip',
  sortDir: 1,        // 1 ascending, -1 descending
  win: { ping: null, live: null, report: null, help: null },
  about: null,      // { version, built } of the build, once signed in
  visits: { site: '', list: [], failed: false },  // the visits of the client shown, newest first
  clients: [],       // known client names, as the server lists them
  edit: '',          // ip of the row whose label editor is open; '' for none
};

const TOKEN_KEY = 'lvt_tok';

function beacon(path) {
  try { navigator.sendBeacon(path); } catch (e) { /* fire and forget */ }
}

// Desktop-application sized window, centred on the available screen.
(function sizeWindow() {
  let aw, ah, w, h;
  try {
    aw = screen.availWidth;
    ah = screen.availHeight;
    w = Math.min(1400, aw);
    h = Math.min(900, ah - 48);
  } catch (e) { return; }
  try { window.resizeTo(w, h); } catch (e) { /* refused */ }
  try {
    window.moveTo(Math.max(0, Math.floor((aw - w) / 2)), Math.max(0, Math.floor((ah - h) / 2)));
  } catch (e) { /* refused */ }
})();

// Heartbeat keeps the server's idle watchdog away. A hidden window's
// timers may fire only once a minute; the open stream keeps the server
// meanwhile (the browser reconnects it by itself after an error).
beacon('/ping');
setInterval(() => beacon('/ping'), 3000);
let aliveStream = null;
function holdServer() {
  if (aliveStream && aliveStream.readyState !== EventSource.CLOSED) return;
  try { aliveStream = new EventSource('/alive'); } catch (e) { /* the heartbeat remains */ }
}
holdServer();

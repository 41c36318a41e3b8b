// Helpers of the pages that keep their state in S: tq reads the session token from S.token.
function txt(v) { return v == null ? '' : String(v); }

function tq(path) { return path + (path.includes('?') ? '&' : '?') + 't=' + encodeURIComponent(S.token); }

function pad2(n) { return String(n).padStart(2, '0'); }

const $ = (id) => document.getElementById(id);

// Every survey value goes through esc before it reaches markup or an attribute.
function esc(v) {
  return String(v == null ? '' : v)
    .replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

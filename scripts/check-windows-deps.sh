#!/usr/bin/env bash
# Proves the Windows library chain: builds (or reuses) the prefix of
# scripts/windows-deps.sh, cross-builds scripts/windows-deps-check against it,
# checks that the executable imports only Windows' own DLLs, and runs its
# tests under Debian's wine64 in a network namespace of its own (loopback
# only), with an http and an https listener on 127.0.0.1.
#   scripts/check-windows-deps.sh [build-folder]    (default: build-windows)
# Needs root (the namespace) and scripts/install-deps.sh windows.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
http_port=18080
https_port=18443
closed_port=18081  # nothing listens there

# Inside the namespace: listeners up, a fresh Wine prefix, the tests.
if [ "${1:-}" = "--inside" ]; then
  run="$2" exe="$3"
  cd "$run/www"
  python3 -m http.server --bind 127.0.0.1 "$http_port" >"$run/http.log" 2>&1 &
  http_pid=$!
  # Sends Content-Length: under Wine, curl over Schannel never sees the end of
  # a body that only the close of the connection marks (openssl s_server -WWW).
  python3 - "$https_port" "$run/cert.pem" "$run/key.pem" >"$run/https.log" 2>&1 <<'PY' &
import http.server, ssl, sys
port, cert, key = int(sys.argv[1]), sys.argv[2], sys.argv[3]
httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port), http.server.SimpleHTTPRequestHandler)
tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
tls.load_cert_chain(cert, key)
httpd.socket = tls.wrap_socket(httpd.socket, server_side=True)
httpd.serve_forever()
PY
  https_pid=$!
  trap 'kill "$http_pid" "$https_pid" 2>/dev/null || true; "$wineserver" -k 2>/dev/null || true' EXIT
  for port in "$http_port" "$https_port"; do
    for _ in $(seq 100); do
      [ -n "$(ss -Hltn "sport = :$port")" ] && break
      sleep 0.1
    done
    [ -n "$(ss -Hltn "sport = :$port")" ] || { echo "check-windows-deps: nothing listens on $port" >&2; exit 1; }
  done
  t0=$(date +%s.%N)
  "$wine" wineboot -i >"$run/wineboot.log" 2>&1
  t1=$(date +%s.%N)
  rc=0
  "$wine" "$exe" --gtest_color=no || rc=$?
  t2=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" -v c="$t2" \
    'BEGIN { printf "check-windows-deps: wine prefix %.1f s, tests %.1f s\n", b - a, c - b }' >&2
  exit "$rc"
fi

for tool in x86_64-w64-mingw32-objdump openssl python3 ss unshare iptables "$wine"; do
  command -v "$tool" >/dev/null 2>&1 ||
    { echo "check-windows-deps: $tool not found (scripts/install-deps.sh windows installs it)" >&2; exit 1; }
done

build="$(realpath -m "${1:-$root/build-windows}")"
prefix="$("$root/scripts/windows-deps.sh" "$build" | tail -n 1)"
out="$build/deps-check"
mkdir -p "$out"

cmake -S "$root/scripts/windows-deps-check" -B "$out/build" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DLANVELA_WINDOWS_DEPS="$prefix" -DCMAKE_BUILD_TYPE=Release >"$out/configure.log" ||
  { cat "$out/configure.log" >&2; exit 1; }
cmake --build "$out/build" -j2
exe="$out/build/windows_deps_check.exe"

dump="$(x86_64-w64-mingw32-objdump -p "$exe")"
grep -q '^Magic.*(PE32+)' <<<"$dump" ||
  { echo "check-windows-deps: $exe is not a 64-bit Windows executable" >&2; exit 1; }
dlls="$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | tr '[:upper:]' '[:lower:]' | sort -u)"
echo "check-windows-deps: $exe ($(du -k "$exe" | cut -f1) KiB) imports: $(echo $dlls)"
system_dlls='^(kernel32|user32|gdi32|ws2_32|advapi32|shell32|ole32|msvcrt|ucrtbase|crypt32|bcrypt|secur32|iphlpapi|normaliz|wldap32|api-ms-win-.*)\.dll$'
foreign="$(grep -Ev "$system_dlls" <<<"$dlls" || true)"
if [ -n "$foreign" ]; then
  echo "check-windows-deps: $exe needs DLLs that Windows does not have: $(echo $foreign)" >&2
  exit 1
fi

run="$out/run"
rm -rf "$run"
mkdir -p "$run/www"
body="lanvela windows check page"
printf '%s' "$body" >"$run/www/page.txt"
# The server's own self-signed certificate, and an unrelated one.
for name in cert other; do
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=lanvela.test" \
    -addext "subjectAltName=DNS:lanvela.test,IP:127.0.0.1" \
    -keyout "$run/$name-key.pem" -out "$run/$name.pem" 2>/dev/null
done
mv "$run/cert-key.pem" "$run/key.pem"

export WINEPREFIX="$run/wineprefix" WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko installer prompts while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
export LANVELA_CHECK_HTTP_URL="http://127.0.0.1:$http_port/page.txt"
export LANVELA_CHECK_HTTPS_URL="https://127.0.0.1:$https_port/page.txt"
export LANVELA_CHECK_HTTPS_NAMED_URL="https://lanvela.test:$https_port/page.txt"
export LANVELA_CHECK_RESOLVE="lanvela.test:$https_port:127.0.0.1"
export LANVELA_CHECK_CLOSED_URL="http://127.0.0.1:$closed_port/"
export LANVELA_CHECK_BODY="$body"
# Wine's Z: drive is the Unix root.
export LANVELA_CHECK_CA="Z:$run/cert.pem"
export LANVELA_CHECK_OTHER_CA="Z:$run/other.pem"
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
"$root/scripts/netns-run.sh" "$root/scripts/check-windows-deps.sh" --inside "$run" "$exe"
echo "check-windows-deps: ok"

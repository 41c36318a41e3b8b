#!/usr/bin/env bash
# Puts Windows programs into an output folder, signed with Authenticode
# (Debian's osslsigncode) when a key is configured, unsigned otherwise
# (saying so in one line).
#   sign-windows.sh [--time <unix-time>] <output-folder> <program.exe>...
# Each program is stripped, signed into a temporary file in the output
# folder and moved into place once every program is signed. On any failure
# the cause is named and none of the programs is left in the folder (older
# copies are removed first), so nothing half-signed can be shipped.
# --time fixes the signing time (the build's date): without a time stamp
# the same program and key then give the same bytes.
#
# The key, by environment variables:
#   LANVELA_SIGN_PKCS12         a PKCS#12 file (.pfx, .p12) with the key and its certificates
#   LANVELA_SIGN_PKCS11_MODULE  or a PKCS#11 module (a hardware token, a signing service) with
#   LANVELA_SIGN_KEY_ID         the key on it, a PKCS#11 URI (pkcs11:token=...;object=...;type=private)
#   LANVELA_SIGN_CERT           and its certificate chain, a PEM or DER file, or a PKCS#11 URI
#   LANVELA_SIGN_PASSWORD_FILE  a file holding the PKCS#12 password or the token's PIN
#   LANVELA_SIGN_PASSWORD       or the password itself (never put on a command line)
#   LANVELA_SIGN_TIMESTAMP_URL  an RFC 3161 time-stamp server (none: no time stamp)
set -euo pipefail

say() { echo "sign-windows: $*" >&2; }
die() {
  say "$*"
  exit 1
}

time_args=()
if [ "${1:-}" = --time ]; then
  [[ "${2:-}" =~ ^[0-9]+$ ]] || die "--time wants seconds since 1970, not \"${2:-}\""
  time_args=(-time "$2")
  shift 2
fi
[ $# -ge 2 ] || die "usage: sign-windows.sh [--time <unix-time>] <output-folder> <program.exe>..."
out="$1"
shift
programs=("$@")

pkcs12="${LANVELA_SIGN_PKCS12:-}"
module="${LANVELA_SIGN_PKCS11_MODULE:-}"
key_id="${LANVELA_SIGN_KEY_ID:-}"
cert="${LANVELA_SIGN_CERT:-}"
pass_file="${LANVELA_SIGN_PASSWORD_FILE:-}"
ts_url="${LANVELA_SIGN_TIMESTAMP_URL:-}"

for p in "${programs[@]}"; do
  [ -f "$p" ] || die "$p was not built"
done
mkdir -p "$out"
for p in "${programs[@]}"; do
  rm -f "$out/$(basename "$p")"
done
work="$(mktemp -d "$out/.signing.XXXXXX")"
secret=""
cleanup() {
  rm -rf "$work"
  if [ -n "$secret" ]; then rm -rf "$secret"; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# Stripped as linked (-s); a program that still has a symbol table is
# stripped here, before it is signed, keeping the link time in its header
# (strip writes the current time there, and a checksum over it) so that the
# result stays the same.
for p in "${programs[@]}"; do
  copy="$work/$(basename "$p").unsigned"
  cp "$p" "$copy"
  symbols="$(x86_64-w64-mingw32-objdump -t "$copy" 2>&1)" || die "$p is not a Windows program: $symbols"
  if ! grep -q 'no symbols' <<<"$symbols"; then
    x86_64-w64-mingw32-strip --strip-all "$copy"
    python3 - "$p" "$copy" <<'EOF'
import array
import struct
import sys
def stamp(image):  # TimeDateStamp: after the "PE" signature and two fields
    at = struct.unpack_from("<I", image, 0x3C)[0] + 8
    return slice(at, at + 4)
def checksum_at(image):  # CheckSum: 64 bytes into the optional header
    return struct.unpack_from("<I", image, 0x3C)[0] + 24 + 64
with open(sys.argv[1], "rb") as f:
    linked = f.read()
with open(sys.argv[2], "r+b") as f:
    image = bytearray(f.read())
    image[stamp(image)] = linked[stamp(linked)]
    at = checksum_at(image)
    image[at:at + 4] = bytes(4)
    # The image's checksum: its 16-bit words added with end-around
    # carry, plus its length.
    words = array.array("H", image + b"\0" * (len(image) % 2))
    total = sum(words)
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    struct.pack_into("<I", image, at, total + len(image))
    f.seek(0)
    f.write(image)
EOF
  fi
done

# Why a file cannot serve: missing, a folder or unreadable; "" when it can.
unreadable() {
  if [ ! -e "$1" ]; then
    echo "no such file"
  elif [ -d "$1" ]; then
    echo "it is a folder"
  elif ! head -c 1 "$1" >/dev/null 2>&1; then
    echo "permission denied"
  fi
}

place() {
  for p in "${programs[@]}"; do
    mv "$work/$(basename "$p")" "$out/$(basename "$p")"
  done
}

if [ -z "$pkcs12" ] && [ -z "$module" ]; then
  for p in "${programs[@]}"; do
    mv "$work/$(basename "$p").unsigned" "$work/$(basename "$p")"
  done
  place
  say "unsigned: no key configured (LANVELA_SIGN_PKCS12 or LANVELA_SIGN_PKCS11_MODULE signs)"
  exit 0
fi
[ -z "$pkcs12" ] || [ -z "$module" ] ||
  die "both LANVELA_SIGN_PKCS12 and LANVELA_SIGN_PKCS11_MODULE are set: choose one key"
command -v osslsigncode >/dev/null 2>&1 ||
  die "osslsigncode not found (scripts/install-deps.sh windows installs it)"

# The password reaches osslsigncode and openssl as a file of its own,
# readable only by this user, never on a command line.
if [ -n "$pass_file" ]; then
  why="$(unreadable "$pass_file")"
  [ -z "$why" ] || die "cannot read the password file LANVELA_SIGN_PASSWORD_FILE=$pass_file: $why"
elif [ -n "${LANVELA_SIGN_PASSWORD+set}" ]; then
  secret="$(mktemp -d)"
  pass_file="$secret/password"
  (umask 077 && printf '%s' "$LANVELA_SIGN_PASSWORD" >"$pass_file")
fi
pass_args=()
if [ -n "$pass_file" ]; then pass_args=(-readpass "$pass_file"); fi

if [ -n "$pkcs12" ]; then
  why="$(unreadable "$pkcs12")"
  [ -z "$why" ] || die "cannot read the key LANVELA_SIGN_PKCS12=$pkcs12: $why"
  # openssl says which it is: a password that does not open the file, or
  # no PKCS#12 file at all. Files from older Windows need its legacy ciphers.
  passin=(-passin pass:)
  if [ -n "$pass_file" ]; then passin=(-passin "file:$pass_file"); fi
  if ! err="$(openssl pkcs12 -in "$pkcs12" "${passin[@]}" -noout 2>&1)" &&
     ! err="$(openssl pkcs12 -legacy -in "$pkcs12" "${passin[@]}" -noout 2>&1)"; then
    if grep -qiE 'mac verify|invalid password|bad decrypt' <<<"$err"; then
      die "wrong password for the key LANVELA_SIGN_PKCS12=$pkcs12 (LANVELA_SIGN_PASSWORD or LANVELA_SIGN_PASSWORD_FILE)"
    fi
    die "the key LANVELA_SIGN_PKCS12=$pkcs12 is not a PKCS#12 file openssl can read: $(head -n 1 <<<"$err")"
  fi
  key_args=(-pkcs12 "$pkcs12")
else
  why="$(unreadable "$module")"
  [ -z "$why" ] || die "cannot read the PKCS#11 module LANVELA_SIGN_PKCS11_MODULE=$module: $why"
  [ -n "$key_id" ] || die "LANVELA_SIGN_PKCS11_MODULE wants the key's id in LANVELA_SIGN_KEY_ID"
  [ -n "$cert" ] || die "LANVELA_SIGN_PKCS11_MODULE wants the certificate chain in LANVELA_SIGN_CERT"
  if [[ "$cert" == pkcs11:* ]]; then
    cert_args=(-pkcs11cert "$cert")
  else
    why="$(unreadable "$cert")"
    [ -z "$why" ] || die "cannot read the certificate LANVELA_SIGN_CERT=$cert: $why"
    cert_args=(-certs "$cert")
  fi
  key_args=(-pkcs11module "$module" "${cert_args[@]}" -key "$key_id")
fi

ts_args=()
if [ -n "$ts_url" ]; then ts_args=(-ts "$ts_url"); fi

for p in "${programs[@]}"; do
  name="$(basename "$p")"
  if ! log="$(osslsigncode sign "${key_args[@]}" "${pass_args[@]}" -h sha256 -n Lanvela \
                "${time_args[@]}" "${ts_args[@]}" \
                -in "$work/$name.unsigned" -out "$work/$name" 2>&1)"; then
    detail="$(grep -v '^[[:space:]]*$' <<<"$log" | tail -n 3 | tr '\n' ' ')"
    if [ -n "$ts_url" ] && grep -qiE 'timestamp|time-stamp|curl|connect|TSA' <<<"$log"; then
      die "the time-stamp server LANVELA_SIGN_TIMESTAMP_URL=$ts_url failed while signing $name: $detail"
    fi
    if [ -n "$module" ]; then
      die "the PKCS#11 key LANVELA_SIGN_KEY_ID=$key_id could not sign $name (wrong PIN, key id or certificate?): $detail"
    fi
    die "osslsigncode could not sign $name: $detail"
  fi
  # A time stamp asked for is in the signature, or the signing failed.
  if [ -n "$ts_url" ]; then
    printed=""
    if osslsigncode extract-signature -pem -in "$work/$name" -out "$work/$name.sig" >/dev/null 2>&1; then
      printed="$(openssl pkcs7 -in "$work/$name.sig" -print 2>/dev/null || true)"
    fi
    grep -qE 'id-smime-aa-timeStampToken|1\.3\.6\.1\.4\.1\.311\.3\.3\.1' <<<"$printed" ||
      die "the time-stamp server LANVELA_SIGN_TIMESTAMP_URL=$ts_url gave no time stamp for $name"
    rm -f "$work/$name.sig"
  fi
done
place
how="without a time stamp"
if [ -n "$ts_url" ]; then how="time-stamped by $ts_url"; fi
names=()
for p in "${programs[@]}"; do names+=("$out/$(basename "$p")"); done
say "signed ($how): ${names[*]}"

#!/usr/bin/env bash
# Starts build/lanvela with the password settings of this machine. The
# first time, when no digest is configured, it asks for a password once and
# keeps only its salt and digest in .lanvela.env (git-ignored).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

envfile="$root/.lanvela.env"
if [ -z "${LANVELA_PW_DIGEST:-}" ] && [ ! -s "$envfile" ]; then
  echo "처음 실행합니다. 로그인에 쓸 비밀번호를 정하세요."
  tmp="$(mktemp "$root/.lanvela.env.XXXXXX")"
  if ! build/lanvela-passwd >"$tmp"; then
    rm -f "$tmp"
    exit 1
  fi
  mv "$tmp" "$envfile"
  chmod 600 "$envfile"
  echo "저장했습니다: $envfile (비밀번호 자체는 저장하지 않습니다)"
fi
if [ -z "${LANVELA_PW_DIGEST:-}" ] && [ -s "$envfile" ]; then
  set -a
  # shellcheck disable=SC1090
  . "$envfile"
  set +a
fi
exec build/lanvela

# Sourced by run.sh and windows-build.sh: makes sure LANVELA_PW_SALT and
# LANVELA_PW_DIGEST are exported. With no digest in the environment it reads
# .lanvela.env, asking once for a password when that file does not exist;
# only the salt and digest are kept, never the password. $1 is the
# lanvela-passwd to run.
envfile="$root/.lanvela.env"
if [ -z "${LANVELA_PW_DIGEST:-}" ] && [ ! -s "$envfile" ]; then
  echo "처음 실행합니다. 로그인에 쓸 비밀번호를 정하세요."
  tmp="$(mktemp "$root/.lanvela.env.XXXXXX")"
  if ! "$1" >"$tmp"; then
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

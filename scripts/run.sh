#!/usr/bin/env bash
# Starts build/lanvela with the password settings of this machine. The
# first time, when no digest is configured, it asks for a password once and
# keeps only its salt and digest in .lanvela.env (git-ignored).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

# shellcheck source=password-env.sh
. "$root/scripts/password-env.sh" build/lanvela-passwd
exec build/lanvela

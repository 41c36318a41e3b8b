#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those missing.
#   scripts/install-deps.sh run    what building and running need
#   scripts/install-deps.sh test   the above plus what the tests need, the Windows
#                                  set included (the tests run the Windows build under Wine)
#   scripts/install-deps.sh bench  the run set plus what the benchmarks compare with
#   scripts/install-deps.sh fuzz   the run set plus clang and libFuzzer
#   scripts/install-deps.sh windows  the run set plus what scripts/windows-deps.sh,
#                                    its check under Wine and the signing need
set -euo pipefail

RUN_PKGS=(
  build-essential cmake pkg-config make ccache
  libcpp-httplib-dev libre2-dev nlohmann-json3-dev
  libcurl4-openssl-dev zlib1g-dev libssl-dev
  ca-certificates
)
TEST_PKGS=(
  libgtest-dev googletest
  g++-mingw-w64-x86-64
  chromium nodejs npm
  iproute2 iptables iputils-ping snmpd util-linux  # iptables: also arptables-nft
  ieee-data
  python3 python3-openpyxl unzip
  fonts-nanum
  # Devices of the lab tests, started by them inside their own namespaces.
  # Their system services must never start: a running avahi-daemon or nmbd
  # would announce this machine on its real network.
  samba avahi-daemon wsdd minidlna cups-daemon
  # A software PKCS#11 token for the signing tests.
  softhsm2
)

BENCH_PKGS=(iproute2 iptables util-linux nmap snmpd python3)
FUZZ_PKGS=(clang libclang-rt-dev)

# The Windows libraries are cross-built from Debian's source packages.
WINDOWS_PKGS=(
  dpkg-dev xz-utils patch perl python3 python3-six unicode-data ninja-build
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  libz-mingw-w64-dev googletest nlohmann-json3-dev
  wine64 openssl iproute2 iptables util-linux
  # Authenticode signing of the programs, with a PKCS#12 file or a PKCS#11 token.
  osslsigncode libengine-pkcs11-openssl
)
# Wine in a Korean locale runs the Windows build with code page 949.
WINE_TEST_PKGS=(locales)
WINE_TEST_LOCALE=ko_KR.UTF-8

want=("${RUN_PKGS[@]}")
case "${1:-run}" in
  test) want+=("${TEST_PKGS[@]}" "${WINDOWS_PKGS[@]}" "${WINE_TEST_PKGS[@]}") ;;
  bench) want+=("${BENCH_PKGS[@]}") ;;
  fuzz) want+=("${FUZZ_PKGS[@]}") ;;
  windows) want+=("${WINDOWS_PKGS[@]}") ;;
esac

missing=()
for p in "${want[@]}"; do
  # Already satisfied by an installed package (or a binary providing it, for nodejs/npm).
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    continue
  fi
  case "$p" in
    nodejs) command -v node >/dev/null 2>&1 && continue ;;
    npm) command -v npm >/dev/null 2>&1 && continue ;;
  esac
  missing+=("$p")
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  # While installing, invoke-rc.d asks policy-rc.d; 101 forbids every start.
  own_policy=""
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
    $SUDO chmod 755 /usr/sbin/policy-rc.d
    own_policy=1
  fi
  status=0
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" || status=$?
  if [ -n "$own_policy" ]; then $SUDO rm -f /usr/sbin/policy-rc.d; fi
  [ "$status" -eq 0 ] || exit "$status"
fi

# A system that starts services without invoke-rc.d (systemd presets) may
# still have started one: stop and disable the lab's daemons.
if [ "${1:-run}" = test ] && command -v systemctl >/dev/null 2>&1 &&
   [ -d /run/systemd/system ]; then
  for unit in smbd nmbd samba-ad-dc avahi-daemon avahi-daemon.socket wsdd minidlna \
              cups cups.socket cups-browsed snmpd; do
    $SUDO systemctl disable --now "$unit" >/dev/null 2>&1 || true
  done
fi

if [ "${1:-run}" = test ] && ! locale -a 2>/dev/null | grep -qix 'ko_KR\.utf-\?8'; then
  echo "generating the locale $WINE_TEST_LOCALE"
  $SUDO sed -i "s/^# *\($WINE_TEST_LOCALE UTF-8\)/\1/" /etc/locale.gen
  grep -q "^$WINE_TEST_LOCALE UTF-8" /etc/locale.gen ||
    echo "$WINE_TEST_LOCALE UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi

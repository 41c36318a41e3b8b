#!/usr/bin/env bash
# Cross-builds the libraries of the Windows executable (x86_64-w64-mingw32,
# static) from Debian's own source packages and installed packages:
# RE2, libcurl (Schannel, HTTP only), cpp-httplib (header-only), nlohmann-json,
# zlib (libz-mingw-w64-dev, used in place) and GoogleTest.
#
#   scripts/windows-deps.sh [--refresh] <build-folder>
#
# The last line on stdout is the install prefix, <build-folder>/deps/<key>;
# <key> is a hash of the Debian versions used (and of the build part of this
# script and the toolchain file), so a new version builds a new prefix and a second call with
# the same versions only prints it. Everything else goes to stderr.
#
# Source packages come through apt-get with a private state under
# <build-folder>/deps/apt: deb-src copies of this machine's apt sources, its own
# package lists (refreshed when older than a day, or with --refresh) and cache.
# The system's apt configuration and lists are never written.
#
# Safe to interrupt: a build happens in <build-folder>/deps/.tmp-<key>.<pid>
# and the finished prefix is renamed into place; a lock serialises callers.
set -euo pipefail
shopt -s inherit_errexit  # also inside $(...)

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
toolchain="$root/cmake/mingw-w64.cmake"
mingw=x86_64-w64-mingw32
jobs="${JOBS:-2}"
[ "$jobs" -gt 2 ] && jobs=2   # the machine's two cores are shared

refresh=0
if [ "${1:-}" = "--refresh" ]; then refresh=1; shift; fi
if [ $# -ne 1 ]; then
  echo "usage: $0 [--refresh] <build-folder>" >&2
  exit 2
fi

# Only the prefix goes to stdout.
exec 3>&1 1>&2
say() { echo "windows-deps: $*" >&2; }
die() { echo "windows-deps: $*" >&2; exit 1; }

build="$(realpath -m "$1")"
[ -e "$build/.git" ] && die "$build is a repository, not a build folder"
mkdir -p "$build/deps"
[ -e "$build/.gitignore" ] || echo '*' >"$build/.gitignore"
deps="$build/deps"

exec 9>"$deps/.lock"
flock 9

# Leftovers of interrupted runs (only ever touched under the lock).
rm -rf "$deps"/.tmp-*

for tool in apt-get apt-cache dpkg-source dpkg-query cmake ninja make perl python3 \
            "$mingw-gcc-posix" "$mingw-g++-posix"; do
  command -v "$tool" >/dev/null 2>&1 ||
    die "$tool not found (scripts/install-deps.sh windows installs it)"
done

# ---- private apt state -------------------------------------------------------
apt_dir="$deps/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/downloads"

# deb-src twins of the machine's deb entries, deb822 and one-line forms alike.
etc_apt="${LANVELA_APT_ETC:-/etc/apt}"  # another folder only to try the conversion
new_parts="$apt_dir/parts.new"
rm -rf "$new_parts"
mkdir -p "$new_parts"
shopt -s nullglob
for f in "$etc_apt"/sources.list.d/*.sources; do
  sed -E '/^Types:/{s/(^|[[:space:]])deb([[:space:]]|$)/\1deb-src\2/g;s/deb-src([[:space:]]+deb-src)+/deb-src/g}' \
    "$f" >"$new_parts/$(basename "$f")"
done
for f in "$etc_apt"/sources.list "$etc_apt"/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  sed -nE 's/^[[:space:]]*deb([[:space:]]+)/deb-src\1/p' "$f" >"$new_parts/src-$(basename "$f")"
done
shopt -u nullglob
[ -n "$(ls -A "$new_parts")" ] || die "no apt sources found under $etc_apt"
if ! diff -r -q "$new_parts" "$apt_dir/parts" >/dev/null 2>&1; then
  rm -rf "$apt_dir/parts"
  mv "$new_parts" "$apt_dir/parts"
  refresh=1
else
  rm -rf "$new_parts"
fi

apt_opts=(
  -o Dir::Etc::SourceList=/dev/null
  -o Dir::Etc::SourceParts="$apt_dir/parts"
  -o Dir::State::Lists="$apt_dir/lists"
  -o Dir::Cache="$apt_dir/cache"
)
# The folders are not the _apt user's; fetching as root saves a warning per file.
[ "$(id -u)" -eq 0 ] && apt_opts+=(-o APT::Sandbox::User=root)

stamp="$apt_dir/lists/.updated"
if [ ! -f "$stamp" ] || [ -n "$(find "$stamp" -mmin +1440)" ]; then refresh=1; fi
if [ "$refresh" -eq 1 ]; then
  say "refreshing the private source package lists"
  if apt-get "${apt_opts[@]}" -q update >"$apt_dir/update.log" 2>&1 &&
     ! grep -Eq '^E:|Failed to fetch' "$apt_dir/update.log"; then
    touch "$stamp"
  elif [ -f "$stamp" ]; then
    say "apt-get update failed (see $apt_dir/update.log); going on with the lists of $(date -r "$stamp" +%F)"
  else
    cat "$apt_dir/update.log" >&2
    die "apt-get update failed"
  fi
fi

# The newest version of each source package in the private lists, and the
# installed packages' versions: one call each keeps a reuse quick.
src_pkgs=(re2 curl cpp-httplib)
installed_pkgs=(googletest nlohmann-json3-dev libz-mingw-w64-dev unicode-data python3-six
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  binutils-mingw-w64-x86-64 cmake ninja-build)
declare -A src_ver inst_ver
while read -r p v; do
  if [ -z "${src_ver[$p]:-}" ] || dpkg --compare-versions "$v" gt "${src_ver[$p]}"; then
    src_ver[$p]="$v"
  fi
done < <(apt-cache "${apt_opts[@]}" showsrc --only-source "${src_pkgs[@]}" 2>/dev/null |
         awk '/^Package: /{ p = $2 } /^Version: /{ print p, $2 }')
for p in "${src_pkgs[@]}"; do
  [ -n "${src_ver[$p]:-}" ] || die "no source package $p in the lists of $apt_dir/parts"
done
while read -r p status v; do
  [ "$status" = ii ] && inst_ver[$p]="$v"
done < <(dpkg-query -W -f='${Package} ${db:Status-Abbrev}${Version}\n' "${installed_pkgs[@]}" 2>/dev/null || true)
for p in "${installed_pkgs[@]}"; do
  [ -n "${inst_ver[$p]:-}" ] ||
    die "package $p is not installed (scripts/install-deps.sh windows installs it)"
done

manifest="$(
  for p in "${src_pkgs[@]}"; do echo "source $p ${src_ver[$p]}"; done
  for p in "${installed_pkgs[@]}"; do echo "installed $p ${inst_ver[$p]}"; done
  # What makes the files: the build part of this script and the toolchain.
  echo "recipe $( (sed -n '/^# ---- build/,$p' "${BASH_SOURCE[0]}"; cat "$toolchain") |
    sha256sum | cut -c1-16)"
)"
key="$(sha256sum <<<"$manifest" | cut -c1-16)"
prefix="$deps/$key"

if [ -d "$prefix" ]; then
  say "reusing $prefix"
  echo "$prefix" >&3
  exit 0
fi

# ---- build -------------------------------------------------------------------
say "building $prefix from:"
sed 's/^/  /' <<<"$manifest"

tmp="$deps/.tmp-$key.$$"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/src" "$tmp/build"
# Logs outlive the temporary folder, for a failed or a timed build.
logs="$deps/logs/$key"
rm -rf "$logs"
mkdir -p "$logs"
# Installed with DESTDIR: files land in $stage under their final paths.
stage="$tmp/stage"
staged="$stage$prefix"
timings="$tmp/timings"
: >"$timings"

# Runs "$@" with its output in a log, shown if it fails.
run() {
  local log="$logs/$1.log"; shift
  if ! "$@" >>"$log" 2>&1; then
    tail -n 60 "$log" >&2
    die "failed: $* (log: $log)"
  fi
}

# Times one library: step NAME FUNCTION
step() {
  local t0 t1
  t0="$(date +%s.%N)"
  say "$1 ..."
  "$2"
  t1="$(date +%s.%N)"
  awk -v n="$1" -v a="$t0" -v b="$t1" 'BEGIN { printf "%s %.1f\n", n, b - a }' >>"$timings"
  say "$1 done ($(tail -n1 "$timings" | cut -d' ' -f2) s)"
}

cmake_common=(
  -G Ninja  # faster than make through the hundreds of configure checks
  -DCMAKE_TOOLCHAIN_FILE="$toolchain"
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$prefix"
  -DCMAKE_INSTALL_LIBDIR=lib
  -DBUILD_SHARED_LIBS=OFF
)

# Like run, and notes the wall time: timed NAME PHASE COMMAND...
timed() {
  local name="$1" phase="$2" t0; shift 2
  t0="$(date +%s.%N)"
  run "$name" "$@"
  awk -v n="$name" -v p="$phase" -v a="$t0" -v b="$(date +%s.%N)" \
    'BEGIN { printf "%s/%s %.1f\n", n, p, b - a }' >>"$timings"
}

cmake_build_install() {  # NAME SOURCE-DIR CMAKE-ARGS...
  local name="$1" srcdir="$2"; shift 2
  timed "$name" configure cmake -S "$srcdir" -B "$tmp/build/$name" "${cmake_common[@]}" "$@"
  timed "$name" build cmake --build "$tmp/build/$name" -j"$jobs"
  timed "$name" install env DESTDIR="$stage" cmake --install "$tmp/build/$name"
}

# Downloads (kept across runs, checked by apt) and unpacks with dpkg-source,
# which applies Debian's patches. Prints the unpacked folder.
fetch_source() {  # PACKAGE
  local p="$1" v="${src_ver[$1]}" dsc
  ( cd "$apt_dir/downloads" &&
    apt-get "${apt_opts[@]}" -q source --download-only --only-source "$p=$v" ) \
    >>"$logs/$p.log" 2>&1 || { tail -n 30 "$logs/$p.log" >&2; die "apt-get source $p=$v failed"; }
  dsc="$apt_dir/downloads/${p}_${v#*:}.dsc"
  [ -f "$dsc" ] || die "$dsc missing after apt-get source"
  timed "$p" unpack dpkg-source -x "$dsc" "$tmp/src/$p"
  echo "$tmp/src/$p"
}

build_re2() {
  local s
  s="$(fetch_source re2)"
  # Debian's tables come from its own Unicode data (unicode-data), not a download.
  if ! (cd "$s" && patch -p1 -R -s -f --dry-run <debian/patches/debian-unicode-data.patch) >/dev/null 2>&1; then
    run re2 patch -d "$s" -p1 -f -i "$s/debian/patches/debian-unicode-data.patch"
  fi
  # As debian/rules does: the upstream Makefile's rules with REBUILD_TABLES=1.
  timed re2 tables make -C "$s" REBUILD_TABLES=1 \
    re2/perl_groups.cc re2/unicode_casefold.cc re2/unicode_groups.cc
  local f
  for f in perl_groups unicode_casefold unicode_groups; do
    [ -s "$s/re2/$f.cc" ] || die "re2/$f.cc was not generated"
  done
  cmake_build_install re2 "$s" -DRE2_BUILD_TESTING=OFF
  # The CMake build installs no re2.pc; make it from the upstream template as
  # the Makefile's install does.
  mkdir -p "$staged/lib/pkgconfig"
  sed -e "s#@includedir@#$prefix/include#" -e "s#@libdir@#$prefix/lib#" \
    "$s/re2.pc" >"$staged/lib/pkgconfig/re2.pc"
}

build_curl() {
  local s
  s="$(fetch_source curl)"
  cmake_build_install curl "$s" \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DHTTP_ONLY=ON \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
    -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
    -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF \
    -DCURL_USE_LIBPSL=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF \
    -DENABLE_ARES=OFF -DENABLE_UNICODE=ON \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
    -DCURL_ZLIB=ON \
    -DZLIB_INCLUDE_DIR="/usr/$mingw/include" \
    -DZLIB_LIBRARY="/usr/$mingw/lib/libz.a"
}

build_httplib() {
  local s
  s="$(fetch_source cpp-httplib)"
  # The header-only form, with Debian's patches; no TLS or compression on
  # Windows, so nothing beyond Winsock to link.
  mkdir -p "$staged/include" "$staged/lib/pkgconfig"
  install -m 644 "$s/httplib.h" "$staged/include/httplib.h"
  local v
  v="$(sed -n 's/^#define CPPHTTPLIB_VERSION "\(.*\)"/\1/p' "$s/httplib.h")"
  cat >"$staged/lib/pkgconfig/cpp-httplib.pc" <<EOF
prefix=$prefix
includedir=\${prefix}/include

Name: cpp-httplib
Description: A C++ HTTP server and client library (header-only, Windows)
Version: $v
Libs: -lws2_32
Cflags: -I\${includedir}
EOF
}

build_json() {
  # Header-only; Debian's CMake package files find their prefix from their own
  # place, so a copy works under the prefix.
  mkdir -p "$staged/include" "$staged/share/cmake"
  cp -a /usr/include/nlohmann "$staged/include/"
  cp -a /usr/share/cmake/nlohmann_json "$staged/share/cmake/"
}

build_gtest() {
  cmake_build_install googletest /usr/src/googletest \
    -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON \
    -Dgtest_build_tests=OFF -Dgmock_build_tests=OFF -Dgtest_build_samples=OFF
}

total0="$(date +%s)"
step nlohmann-json build_json
step cpp-httplib build_httplib
step re2 build_re2
step curl build_curl
step googletest build_gtest
times >"$tmp/times"  # a builtin without a subshell: this shell's children
tail -n 1 "$tmp/times" | awk '{ print "cpu-of-children user " $1 " sys " $2 }' >>"$timings"

printf '%s\n' "$manifest" >"$staged/lanvela-deps.manifest"
cp "$timings" "$staged/lanvela-deps.timings"
cp "$timings" "$logs/timings"
[ -d "$prefix" ] && die "$prefix appeared during the build"
mv "$staged" "$prefix"
say "built in $(( $(date +%s) - total0 )) s: $prefix ($(du -sh "$prefix" | cut -f1))"
echo "$prefix" >&3

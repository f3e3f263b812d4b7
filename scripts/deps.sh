#!/usr/bin/env bash
# Installs everything the build and the tests need, from Debian's archive.
# Idempotent: a second run installs nothing and finishes in about a second.
set -euo pipefail

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

PKGS=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  zlib1g-dev liblzma-dev libgtest-dev googletest dpkg-dev
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 libz-mingw-w64-dev binutils-mingw-w64
  wine wine64 wine32:i386 xvfb xauth x11-utils
  zip unzip 7zip libarchive-tools python3
  clang libclang-rt-14-dev
  osslsigncode openssl
  valgrind hyperfine nsis
  imagemagick
)

need_update=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  need_update=1
fi

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

apt_install() {
  echo "deps: installing $*"
  if [ "$need_update" = 1 ] || [ -z "$(ls /var/lib/apt/lists 2>/dev/null | grep -i bookworm)" ]; then
    $SUDO apt-get update -qq
    need_update=0
  fi
  if ! $SUDO apt-get install -y -qq --no-install-recommends "$@" >/tmp/vsfx-apt.log 2>&1; then
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "$@" >/tmp/vsfx-apt.log 2>&1 || {
      tail -30 /tmp/vsfx-apt.log; exit 1; }
  fi
}

if [ "${#missing[@]}" -gt 0 ]; then apt_install "${missing[@]}"; fi

# Can this machine run i386 programs (natively, or through an emulator that
# is already registered)? 32-bit Wine's own loader, installed above, is the
# probe: on kernels whose 32-bit emulation is off it fails with "Exec format
# error". There 32-bit Wine runs through qemu's user-mode emulator, which
# must come from bookworm-backports (Debian 12's 7.2 breaks Wine's memory
# layout). A registration does not survive a reboot, so this is checked on
# every run.
wine32_runs() { /usr/lib/wine/wine --version >/dev/null 2>&1; }

if ! wine32_runs; then
  if ! grep -rqs "bookworm-backports" /etc/apt/sources.list /etc/apt/sources.list.d/; then
    # The same mirror and keyring as the machine's own bookworm source.
    uri=$(grep -rhsE '^(URIs:|deb )' /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list \
      | grep -v security | head -1 | awk '{print $2}' || true)
    [ -n "$uri" ] || uri=http://deb.debian.org/debian
    $SUDO tee /etc/apt/sources.list.d/backports.sources >/dev/null <<SRC
Types: deb
URIs: $uri
Suites: bookworm-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
    need_update=1
  fi
  dpkg-query -W -f='${Version}\n' qemu-user 2>/dev/null | grep -q '^1:\(9\|1[0-9]\)' \
    || apt_install qemu-user/bookworm-backports

  if [ ! -e /proc/sys/fs/binfmt_misc/register ]; then
    $SUDO mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  fi
  # Always (re)register ours: a qemu-i386 entry from the package may lack the
  # flags Wine needs (O: open-binary, C: credentials, F: fix the interpreter).
  want_flags="OCF"
  cur=/proc/sys/fs/binfmt_misc/qemu-i386
  if [ -e "$cur" ] && ! grep -q "^flags: $want_flags\$" "$cur"; then
    echo -1 | $SUDO tee "$cur" >/dev/null
  fi
  if [ ! -e "$cur" ]; then
    magic='\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
    mask='\xff\xff\xff\xff\xff\xfe\xfe\xfc\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    printf ':qemu-i386:M::%s:%s:/usr/bin/qemu-i386:%s\n' "$magic" "$mask" "$want_flags" \
      | $SUDO tee /proc/sys/fs/binfmt_misc/register >/dev/null
  fi
  wine32_runs || {
    echo "deps: 32-bit Wine does not start even through qemu-i386" >&2; exit 1; }
fi

# liblzma for the Windows builds, static, cross-built with MinGW-w64 from
# Debian's own source package of the xz-utils that Debian 12 ships (natively
# the build uses liblzma-dev). Two builds per architecture: "decoder" (no
# encoders, LZMA2 and the BCJ filters only, sized for the stub) and "full"
# (for vsfx.exe and the tests, which write xz members). Each lands in
# build/deps/xz-<version>-<arch>-<variant>/ and is made once: a finished one
# carries its stamp and is never built again.
XZ_UPSTREAM=5.4.1
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DEPS="$ROOT/build/deps"

xz_prefix() { echo "$DEPS/xz-$XZ_UPSTREAM-$1-$2"; }  # arch variant

xz_missing() {
  local arch variant
  for arch in i686 x86_64; do
    for variant in decoder full; do
      [ -f "$(xz_prefix $arch $variant)/built-from" ] || return 0
    done
  done
  return 1
}

# A deb-src entry beside every Debian deb entry (same mirror, same suites),
# in a file of its own; nothing is added when one is there already.
ensure_deb_src() {
  local own=/etc/apt/sources.list.d/vsfx-deb-src.sources
  [ -f "$own" ] && return 0
  grep -rqsE '^deb-src [^#]*debian|^Types:.*deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/ \
    && return 0
  {
    # One-line entries: "deb [opts] URI suite components".
    grep -hsE '^deb [^#]*debian' /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
      | while read -r _ rest; do
          set -- $rest
          local signed=/usr/share/keyrings/debian-archive-keyring.gpg
          if [[ "$1" == \[* ]]; then  # options: [a=b c=d]
            while [[ "$1" != *\] ]]; do shift; done
            shift
          fi
          printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\nSigned-By: %s\n\n' \
            "$1" "$2" "${*:3}" "$signed"
        done || true
    # deb822 stanzas of Debian's archive: the same stanza as deb-src.
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      awk 'BEGIN { RS = ""; ORS = "\n\n" }
           /(^|\n)Types:[^\n]*deb/ && /(^|\n)URIs:[^\n]*debian/ {
             sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$f"
    done
  } | $SUDO tee "$own.new" >/dev/null
  if ! grep -q '^Types: deb-src' "$own.new"; then
    $SUDO rm -f "$own.new"
    echo "deps: no Debian mirror found in the apt sources for the xz-utils source" >&2
    exit 1
  fi
  $SUDO mv "$own.new" "$own"
}

# The newest source version of Debian 12's xz-utils (upstream $XZ_UPSTREAM).
xz_source_version() {
  apt-cache showsrc xz-utils 2>/dev/null | sed -n 's/^Version: //p' \
    | grep "^$XZ_UPSTREAM-" | sort -V | tail -1 || true
}

fetch_xz_source() {  # prints the unpacked tree
  local version="$1" dir="$DEPS/src-$version"
  if [ ! -f "$dir/.unpacked" ]; then
    rm -rf "$dir"; mkdir -p "$dir"
    (cd "$dir" && apt-get source -qq --only-source "xz-utils=$version") \
      >"$DEPS/xz-source.log" 2>&1 || { tail -30 "$DEPS/xz-source.log"; exit 1; }
    touch "$dir/.unpacked"
  fi
  echo "$dir/xz-utils-$XZ_UPSTREAM"
}

build_xz() {  # source version arch variant
  local src="$1" version="$2" arch="$3" variant="$4"
  local prefix; prefix="$(xz_prefix "$arch" "$variant")"
  [ -f "$prefix/built-from" ] && return 0
  local work="$DEPS/work-$arch-$variant" log="$DEPS/xz-$arch-$variant.log"
  local opts=(--host="$arch-w64-mingw32" --prefix="$prefix.tmp" --enable-static --disable-shared
              --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo
              --disable-lzma-links --disable-scripts --disable-doc --disable-nls
              --enable-threads=no)
  local cflags="-O2 -ffunction-sections"
  if [ "$variant" = decoder ]; then
    # What the stub decodes: xz streams of LZMA2, optionally behind the x86
    # filter, with CRC-32 or CRC-64 checks. Small over fast.
    opts+=(--disable-encoders --enable-decoders=lzma1,lzma2,x86 --enable-checks=crc32,crc64
           --enable-small --disable-lzip-decoder)
    cflags="-Os -ffunction-sections"
  fi
  echo "deps: building liblzma $version for $arch ($variant)"
  rm -rf "$work" "$prefix.tmp"; mkdir -p "$work"
  if ! (cd "$work" && CFLAGS="$cflags" "$src/configure" "${opts[@]}" \
        && make -j"$(nproc)" && make install) >"$log" 2>&1; then
    tail -40 "$log"; exit 1
  fi
  echo "xz-utils $version (Debian source), $variant: ${opts[*]}" >"$prefix.tmp/built-from"
  rm -f "$log"
  rm -rf "$prefix" "$work"
  mv "$prefix.tmp" "$prefix"
}

if xz_missing; then
  version="$(xz_source_version)"
  if [ -z "$version" ]; then
    ensure_deb_src
    $SUDO apt-get update -qq
    version="$(xz_source_version)"
  fi
  [ -n "$version" ] || { echo "deps: no xz-utils $XZ_UPSTREAM source in apt's lists" >&2; exit 1; }
  src="$(fetch_xz_source "$version")"
  for arch in i686 x86_64; do
    for variant in decoder full; do build_xz "$src" "$version" "$arch" "$variant"; done
  done
fi

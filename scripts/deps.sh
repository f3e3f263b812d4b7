#!/usr/bin/env bash
# Installs everything the build and the tests need, from Debian's archive.
# Idempotent: a second run installs nothing and finishes in about a second.
set -euo pipefail

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

PKGS=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  zlib1g-dev libgtest-dev googletest
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 libz-mingw-w64-dev binutils-mingw-w64
  wine wine64 wine32:i386 xvfb xauth x11-utils
  zip unzip 7zip libarchive-tools python3
  clang libclang-rt-14-dev
  osslsigncode openssl
  valgrind hyperfine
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
      | grep -v security | head -1 | awk '{print $2}')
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

# Sourced by the scripts that run Windows programs under Wine. Each Windows
# build has a Wine prefix of its own below build/, never ~/.wine:
#   i686 programs   -> 32-bit Wine, prefix build/wine/win32 (WINEARCH=win32)
#   x86_64 programs -> 64-bit Wine, prefix build/wine/win64
# On machines whose kernel runs no i386 program, the 32-bit loader runs
# through qemu-i386 (registered by scripts/deps.sh); nothing here differs.
VSFX_ROOT="${VSFX_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
WINE32_LOADER=/usr/lib/wine/wine
WINE64_LOADER=/usr/lib/wine/wine64
# The server is architecture-neutral; the 64-bit one serves both prefixes
# and never needs the emulator.
WINESERVER_BIN=/usr/lib/wine/wineserver64
[ -x "$WINESERVER_BIN" ] || WINESERVER_BIN=/usr/lib/wine/wineserver32

wine_prefix_for() {  # bits -> prefix path
  echo "$VSFX_ROOT/build/wine/win$1"
}

wine_loader_for() {  # bits -> loader
  if [ "$1" = 32 ]; then echo "$WINE32_LOADER"; else echo "$WINE64_LOADER"; fi
}

# Prints 32 or 64 for a PE file (by its machine field), nothing otherwise.
pe_bits() {
  local file="$1" off machine
  off=$(od -An -tu4 -j60 -N4 "$file" 2>/dev/null | tr -d ' ')
  [ -n "$off" ] || return 1
  machine=$(od -An -tx2 -j$((off + 4)) -N2 "$file" 2>/dev/null | tr -d ' ')
  case "$machine" in
    014c) echo 32 ;;
    8664) echo 64 ;;
    *) return 1 ;;
  esac
}

# Creates the prefix once (wineboot -i), under a lock so that parallel test
# runs do not race; later calls return at once.
wine_ensure_prefix() {  # bits
  local bits="$1" prefix
  prefix=$(wine_prefix_for "$bits")
  [ -f "$prefix/.vsfx-ready" ] && return 0
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    [ -f "$prefix/.vsfx-ready" ] && exit 0
    rm -rf "$prefix"
    local arch=win64
    [ "$bits" = 32 ] && arch=win32
    WINEPREFIX="$prefix" WINEARCH=$arch WINESERVER="$WINESERVER_BIN" \
      "$(wine_loader_for "$bits")" wineboot -i >"$prefix.log" 2>&1 </dev/null 9>&- || {
        echo "wine: creating the $bits-bit prefix failed; see $prefix.log" >&2; exit 1; }
    WINEPREFIX="$prefix" "$WINESERVER_BIN" -w
    touch "$prefix/.vsfx-ready"
  ) 9>"$prefix.lock"
}

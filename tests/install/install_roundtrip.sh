#!/usr/bin/env bash
# `make install` into a throwaway prefix and home, then what a desktop would see: a valid entry with
# our icon, every icon size, and vexarin:// handed to the entry; `make uninstall` leaves the tree
# exactly as it was. Usage: install_roundtrip.sh <source-dir> <build-dir>
set -euo pipefail
src="$1"
build="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/prefix"
export HOME="$tmp/home" XDG_DATA_HOME="$prefix/share" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_DIRS="$tmp/no-system-data"
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
mkdir -p "$HOME"
fail() { echo "FAIL: $*"; exit 1; }
tree() { (cd "$tmp" && find . -printf '%p %y %m\n' | sort); }

before="$(tree)"
bash "$src/scripts/desktop-install" check && fail "the handler counts as registered before install"

make -s -C "$src" install PREFIX="$prefix" NO_BUILD=1 BUILD_DIR="$build"

entry="$prefix/share/applications/vexarin.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate refused the entry"
grep -qx 'Icon=vexarin' "$entry" || fail "the entry names no Icon=vexarin"
grep -qx "Exec=\"$prefix/bin/vexarin\" %u" "$entry" || fail "the entry does not run the installed binary: $(grep ^Exec= "$entry")"
cmp -s "$build/vexarin" "$prefix/bin/vexarin" || fail "the installed binary is not the built one"
[ -x "$prefix/bin/vexarin" ] || fail "the installed binary is not executable"

handler="$(LC_ALL=C gio mime x-scheme-handler/vexarin)"
echo "$handler" | grep -q '^Default application for .*: vexarin.desktop$' || fail "gio names another handler: $handler"
bash "$src/scripts/desktop-install" check || fail "the run-time check does not see the handler"

icons="$prefix/share/icons/hicolor"
grep -q '<svg' "$icons/scalable/apps/vexarin.svg" || fail "no scalable icon"
for size in 16 22 24 32 48 64 128 256 512; do
  png="$icons/${size}x${size}/apps/vexarin.png"
  [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "$png is not a PNG"
  read -r w h < <(od -An -tu4 --endian=big -j16 -N8 "$png")
  [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "$png is ${w}x${h}, not ${size}x${size}"
done

make -s -C "$src" uninstall PREFIX="$prefix"
after="$(tree)"
if [ "$before" != "$after" ]; then
  echo "FAIL: uninstall did not restore the tree"
  diff <(echo "$before") <(echo "$after") || true
  exit 1
fi
bash "$src/scripts/desktop-install" check && fail "the handler is still registered after uninstall"
echo "install round trip passed"
